#include "platform/U_SecretService.h"

// GLib names a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

// ---- a Secret Service proxy that may refuse to prompt ------------------------------------
//
// libsecret shows the keyring's password window (a "prompt") wherever the keyring asks for
// one: to unlock, to create a keyring, on some services even to write. A call that must not
// wait for the user has to refuse that prompt instead; the proxy's prompt methods are the
// documented place to do so.

struct TVelkoraSecretService {
  SecretService Parent;
  gint PromptsAllowed;  // read and written atomically
};

struct TVelkoraSecretServiceClass {
  SecretServiceClass Parent;
};

G_DEFINE_TYPE(TVelkoraSecretService, velkora_secret_service, SECRET_TYPE_SERVICE)

namespace {

GQuark RefusedQuark() { return g_quark_from_static_string("velkora-secret-prompt-refused"); }

SecretServiceClass* ParentClass() { return SECRET_SERVICE_CLASS(velkora_secret_service_parent_class); }

bool PromptsAllowed(SecretService* self) {
  return g_atomic_int_get(&reinterpret_cast<TVelkoraSecretService*>(self)->PromptsAllowed) != 0;
}

// The keyring keeps a refused prompt's operation open until the prompt goes.
void Dismiss(SecretPrompt* prompt) {
  g_dbus_proxy_call(G_DBUS_PROXY(prompt), "Dismiss", nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                    nullptr, nullptr);
}

GVariant* PromptSync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                     const GVariantType* returnType, GError** error) {
  if (!PromptsAllowed(self)) {
    Dismiss(prompt);
    g_set_error_literal(error, RefusedQuark(), 1, "The keyring asks for its password");
    return nullptr;
  }
  return ParentClass()->prompt_sync(self, prompt, cancellable, returnType, error);
}

void OnParentPrompted(GObject* source, GAsyncResult* result, gpointer data) {
  GTask* task = G_TASK(data);
  GError* error = nullptr;
  GVariant* value = ParentClass()->prompt_finish(SECRET_SERVICE(source), result, &error);
  if (error)
    g_task_return_error(task, error);
  else  // no value and no error: the user closed the window
    g_task_return_pointer(task, value, reinterpret_cast<GDestroyNotify>(g_variant_unref));
  g_object_unref(task);
}

void PromptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* returnType,
                 GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(self, cancellable, callback, data);
  if (!PromptsAllowed(self)) {
    Dismiss(prompt);
    g_task_return_new_error(task, RefusedQuark(), 1, "The keyring asks for its password");
    g_object_unref(task);
    return;
  }
  ParentClass()->prompt_async(self, prompt, returnType, cancellable, OnParentPrompted, task);
}

GVariant* PromptFinish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace

static void velkora_secret_service_init(TVelkoraSecretService* self) { self->PromptsAllowed = 0; }

static void velkora_secret_service_class_init(TVelkoraSecretServiceClass* klass) {
  SecretServiceClass* service = &klass->Parent;
  service->prompt_sync = PromptSync;
  service->prompt_async = PromptAsync;
  service->prompt_finish = PromptFinish;
}

// ---- calls with a deadline -----------------------------------------------------------------

namespace {

constexpr char kApplication[] = "Velkora";

const SecretSchema& Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.zemaworks.Velkora.Secret";
    // Found by the two attributes alone: an item that the user put there with another
    // tool (secret-tool store application Velkora service Dropbox) counts too.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

struct TError {
  GError* Error = nullptr;
  TError() = default;
  TError(const TError&) = delete;
  TError& operator=(const TError&) = delete;
  ~TError() { Clear(); }
  void Clear() { g_clear_error(&Error); }
  GError** Out() {
    Clear();
    return &Error;
  }
  explicit operator bool() const { return Error != nullptr; }
  QString Message() const { return Error ? QString::fromUtf8(Error->message) : QString(); }
  bool Refused() const { return Error && Error->domain == RefusedQuark(); }
};

// The items a search found, released with the list.
struct TItems {
  GList* List = nullptr;
  explicit TItems(GList* list) : List(list) {}
  TItems(const TItems&) = delete;
  TItems& operator=(const TItems&) = delete;
  ~TItems() { g_list_free_full(List, g_object_unref); }
};

struct TAttributes {
  GHashTable* Table;
  explicit TAttributes(const QString& service)
      : Table(secret_attributes_build(&Schema(), "application", kApplication, "service",
                                      service.toUtf8().constData(), nullptr)) {}
  TAttributes(const TAttributes&) = delete;
  TAttributes& operator=(const TAttributes&) = delete;
  ~TAttributes() { g_hash_table_unref(Table); }
};

}  // namespace

struct TSecretService::TState {
  QString BusAddress;
  int TimeoutMs = DefaultTimeoutMs;

  std::mutex Lock;  // one call at a time; guards everything below but the two locks' own
  GMainContext* Context = nullptr;
  GDBusConnection* Connection = nullptr;
  TVelkoraSecretService* Service = nullptr;
  bool Down = false;  // unreachable or too slow once: not asked again
  std::atomic<bool> NoPrompts{false};

  std::mutex PendingLock;
  GCancellable* Pending = nullptr;  // the call under way

  mutable std::mutex ErrorLock;
  QString LastError;

  SecretService* Secret() const { return SECRET_SERVICE(Service); }

  void SetError(const QString& text) {
    std::lock_guard guard(ErrorLock);
    LastError = text;
  }

  // Runs what the proxy left queued on its context: those callbacks hold references to it.
  void Drain() {
    if (!Context || !g_main_context_acquire(Context)) return;
    while (g_main_context_iteration(Context, FALSE)) {
    }
    g_main_context_release(Context);
  }

  void Release() {
    Drain();
    if (Service) g_object_unref(Service);
    Service = nullptr;
    Drain();
    if (Connection) g_object_unref(Connection);  // shared: never closed here
    Connection = nullptr;
    if (Context) g_main_context_unref(Context);
    Context = nullptr;
  }

  bool MayPrompt(TSecretPrompt prompt) const { return prompt == TSecretPrompt::Allowed && !NoPrompts; }

  void AllowPrompts(TSecretPrompt prompt) {
    if (Service) g_atomic_int_set(&Service->PromptsAllowed, MayPrompt(prompt) ? 1 : 0);
  }
};

namespace {

// One call's cancellable: fired at the deadline, when there is one, or by StopPrompting.
class TCall {
public:
  TCall(TSecretService::TState& state, int timeoutMs)
      : fState(state), fCancellable(g_cancellable_new()) {
    {
      std::lock_guard guard(fState.PendingLock);
      fState.Pending = fCancellable;
    }
    if (timeoutMs > 0)
      fWatch = std::jthread([this, timeoutMs](std::stop_token stop) {
        std::mutex m;
        std::condition_variable_any wake;
        std::unique_lock lock(m);
        wake.wait_for(lock, stop, std::chrono::milliseconds(timeoutMs), [] { return false; });
        if (stop.stop_requested()) return;
        fTimedOut = true;
        g_cancellable_cancel(fCancellable);
      });
  }
  TCall(const TCall&) = delete;
  TCall& operator=(const TCall&) = delete;
  ~TCall() {
    fWatch.request_stop();
    if (fWatch.joinable()) fWatch.join();
    {
      std::lock_guard guard(fState.PendingLock);
      fState.Pending = nullptr;
    }
    g_object_unref(fCancellable);
  }

  GCancellable* Get() const { return fCancellable; }

  // Records why the call failed. A keyring that did not answer in time is given up for
  // the run: every later call would wait as long again.
  TSecretResult Failed(const TError& error) {
    if (fTimedOut) {
      fState.Down = true;
      fState.SetError(QStringLiteral("The keyring did not answer in time"));
      return TSecretResult::Unavailable;
    }
    if (error.Refused()) {
      fState.SetError(error.Message());
      return TSecretResult::Locked;
    }
    fState.SetError(error ? error.Message() : QStringLiteral("The keyring stayed locked"));
    return error ? TSecretResult::Unavailable : TSecretResult::Locked;
  }

private:
  TSecretService::TState& fState;
  GCancellable* const fCancellable;
  std::atomic<bool> fTimedOut{false};
  std::jthread fWatch;
};

// Opens the connection and the session with the keyring, once; again only when the bus
// went away since.
//
// The proxy runs on the process's shared session-bus connection: libsecret's service
// proxy cannot be handed a connection of its own. That connection is told not to end the
// process when the bus goes away (GLib's default for it), and it is never closed here,
// since other parts of the process may share it.
bool Connect(TSecretService::TState& s) {
  if (s.Service && !g_dbus_connection_is_closed(s.Connection)) return true;
  if (s.Down) return false;
  s.Release();
  // A bus named by the caller (a test's own session) becomes the process's session bus.
  if (!s.BusAddress.isEmpty())
    g_setenv("DBUS_SESSION_BUS_ADDRESS", s.BusAddress.toUtf8().constData(), TRUE);
  TCall call(s, s.TimeoutMs);
  TError error;
  // What the connection and the proxy would run later (a change of the keyring's owner on
  // the bus) goes to a context of their own, never to the window's.
  s.Context = g_main_context_new();
  g_main_context_push_thread_default(s.Context);
  s.Connection = g_bus_get_sync(G_BUS_TYPE_SESSION, call.Get(), error.Out());
  if (s.Connection && g_dbus_connection_is_closed(s.Connection)) {
    g_set_error_literal(error.Out(), G_IO_ERROR, G_IO_ERROR_CLOSED, "The session bus went away");
  } else if (s.Connection) {
    g_dbus_connection_set_exit_on_close(s.Connection, FALSE);
#if defined(__SANITIZE_ADDRESS__)
    // The names a service proxy is made with stay allocated after we released it and
    // drained its context (libsecret 0.20, GLib 2.74): a reference held inside the
    // libraries, not ours to drop.
    __lsan::ScopedDisabler libsecretKeepsTheProxy;
#endif
    s.Service = static_cast<TVelkoraSecretService*>(g_initable_new(
        velkora_secret_service_get_type(), call.Get(), error.Out(), "g-flags",
        static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                     G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS),
        "g-bus-type", G_BUS_TYPE_SESSION, "g-name", "org.freedesktop.secrets", "g-object-path",
        "/org/freedesktop/secrets", "g-interface-name", "org.freedesktop.Secret.Service", "flags",
        SECRET_SERVICE_OPEN_SESSION, nullptr));
  }
  g_main_context_pop_thread_default(s.Context);
  if (!s.Service) {
    call.Failed(error);
    s.Down = true;  // no keyring on this bus: the run goes on without one
    s.Release();
    return false;
  }
  g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(s.Service), s.TimeoutMs);
  return true;
}

// A call that may show the keyring's window has no deadline: the user is typing.
int DeadlineFor(const TSecretService::TState& s, TSecretPrompt prompt) {
  return s.MayPrompt(prompt) ? 0 : s.TimeoutMs;
}

bool Unlock(TSecretService::TState& s, GList* objects, TSecretPrompt prompt, TSecretResult& result) {
  if (!s.MayPrompt(prompt)) {
    s.SetError(QStringLiteral("The keyring is locked"));
    result = TSecretResult::Locked;
    return false;
  }
  TCall call(s, DeadlineFor(s, prompt));
  TError error;
  GList* unlocked = nullptr;
  const gint count = secret_service_unlock_sync(s.Secret(), objects, call.Get(), &unlocked, error.Out());
  g_list_free_full(unlocked, g_object_unref);
  if (count > 0) return true;
  result = call.Failed(error);
  return false;
}

}  // namespace

TSecretService::TSecretService(const QString& busAddress, int timeoutMs) : d(std::make_unique<TState>()) {
  d->BusAddress = busAddress;
  d->TimeoutMs = timeoutMs;
}

TSecretService::~TSecretService() {
  StopPrompting();
  std::lock_guard lock(d->Lock);
  d->Release();
}

void TSecretService::StopPrompting() {
  d->NoPrompts = true;
  std::lock_guard guard(d->PendingLock);
  if (d->Pending) g_cancellable_cancel(d->Pending);
}

QString TSecretService::LastError() const {
  std::lock_guard guard(d->ErrorLock);
  return d->LastError;
}

// The items kept for service, found within the time-out; the caller frees the list.
static TSecretResult FindItems(TSecretService::TState& state, const QString& service, SecretSearchFlags flags,
                               GList*& found) {
  const TAttributes attributes(service);
  TError error;
  TCall call(state, state.TimeoutMs);
  found = secret_service_search_sync(state.Secret(), &Schema(), attributes.Table, flags, call.Get(), error.Out());
  return error ? call.Failed(error) : TSecretResult::Ok;
}

TSecretResult TSecretService::Lookup(const QString& service, QByteArray& secret, TSecretPrompt prompt) {
  std::lock_guard lock(d->Lock);
  if (!Connect(*d)) return TSecretResult::Unavailable;
  d->AllowPrompts(prompt);
  // The first match, an unlocked one before a locked one.
  GList* found = nullptr;
  if (const TSecretResult searched = FindItems(*d, service, SECRET_SEARCH_NONE, found);
      searched != TSecretResult::Ok)
    return searched;
  const TItems items(found);
  TError error;
  if (!items.List) return TSecretResult::NotFound;
  auto* item = static_cast<SecretItem*>(items.List->data);
  TSecretResult result = TSecretResult::Ok;
  if (secret_item_get_locked(item) && !Unlock(*d, items.List, prompt, result)) return result;
  {
    TCall call(*d, d->TimeoutMs);
    if (!secret_item_load_secret_sync(item, call.Get(), error.Out())) return call.Failed(error);
  }
  SecretValue* value = secret_item_get_secret(item);
  if (!value) {
    d->SetError(QStringLiteral("The keyring gave no secret"));
    return TSecretResult::Locked;
  }
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  secret = QByteArray(data, static_cast<qsizetype>(length));
  secret_value_unref(value);
  return TSecretResult::Ok;
}

TSecretResult TSecretService::Store(const QString& service, const QString& label,
                                    const QByteArray& secret, TSecretPrompt prompt) {
  std::lock_guard lock(d->Lock);
  if (!Connect(*d)) return TSecretResult::Unavailable;
  d->AllowPrompts(prompt);
  const TAttributes attributes(service);
  SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
  TCall call(*d, DeadlineFor(*d, prompt));
  TError error;
  const gboolean stored =
      secret_service_store_sync(d->Secret(), &Schema(), attributes.Table, SECRET_COLLECTION_DEFAULT,
                                label.toUtf8().constData(), value, call.Get(), error.Out());
  secret_value_unref(value);
  return stored ? TSecretResult::Ok : call.Failed(error);
}

TSecretResult TSecretService::Clear(const QString& service, TSecretPrompt prompt) {
  std::lock_guard lock(d->Lock);
  if (!Connect(*d)) return TSecretResult::Unavailable;
  d->AllowPrompts(prompt);
  GList* found = nullptr;
  if (const TSecretResult searched = FindItems(*d, service, SECRET_SEARCH_ALL, found);
      searched != TSecretResult::Ok)
    return searched;
  const TItems items(found);
  TError error;
  TSecretResult result = TSecretResult::Ok;
  for (GList* it = items.List; it; it = it->next) {
    auto* item = static_cast<SecretItem*>(it->data);
    GList one{item, nullptr, nullptr};
    if (secret_item_get_locked(item) && !Unlock(*d, &one, prompt, result)) continue;
    TCall call(*d, DeadlineFor(*d, prompt));
    if (!secret_item_delete_sync(item, call.Get(), error.Out())) result = call.Failed(error);
  }
  return result;
}
