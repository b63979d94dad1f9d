/*
 * Reports usage events to a statistics script as signed GET requests. Events queue on the
 * user-interface thread until FlushEvents swaps the queue into a TStatsThread, which runs under a
 * background-task owner that is made when first needed. SendEventNow instead sends one event at
 * once on the calling thread. Both paths reach SendEvent, which copies the base, salt and language
 * from the locked configuration and builds the address through StatsQuery, StatsSignature and
 * StatsAddress. An atomic stopped flag and failure count, shared by all senders, end sending for
 * the rest of the run.
 */
#include "online/U_StatsTracking.h"

#include "Common/U_BackgroundTask.h"
#include "Common/U_DebugLog.h"
#include "Common/U_HttpRequest.h"
#include "online/U_IEProxy.h"

#include <QCryptographicHash>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Sending stops for the run once more failures than this have happened.
constexpr int kMaxFailures = 5;

// The window sets these texts and the senders copy them in SendEvent; every access below takes
// Lock.
struct TConfig {
  std::mutex Lock;  // the texts below; senders read them while the window may set them
  QString BaseUrl;
  QString Salt;
  QString Category = QStringLiteral("Category");
  // Read from the default locale when Config() first runs.
  QString Language = LanguageOfLocale(QLocale());
};

TConfig& Config() {
  static TConfig config;
  return config;
}

std::atomic<bool> gStopped{false};
std::atomic<int> gFailures{0};
std::atomic<int> gStarted{0};

// The rest belongs to the user-interface thread.
TStatsList& Pending() {
  static TStatsList pending;
  return pending;
}

std::function<void(const TStatsEvent&)>& Observer() {
  static std::function<void(const TStatsEvent&)> observer;
  return observer;
}

// The senders' owner lives as long as the program; ShutDownStatsSenders ends it.
std::unique_ptr<TBackgroundTasks>& Senders() {
  static std::unique_ptr<TBackgroundTasks> senders;
  return senders;
}

void Notify(const QString& category, const QString& action, const QString& label, int32_t value) {
  if (!Observer()) return;
  TStatsEvent event;
  event.sCategory = category;
  event.sAction = action;
  event.sLabel = label;
  event.iValue = value;
  Observer()(event);
}

void CountFailure() {
  // fetch_add returns the count before this failure. The fifth failure gives 5, which is not above
  // kMaxFailures; the sixth gives 6 and stops sending.
  if (gFailures.fetch_add(1) + 1 > kMaxFailures) gStopped = true;
}

}  // namespace

TStatsEvent::TStatsEvent() : tTime(QDateTime::currentDateTime()) {}

void TStatsList::AddEvent(const QString& category, const QString& action, const QString& label, int32_t value) {
  // The default constructor stamps tTime, so the time kept is when the event was queued, not when
  // it was sent.
  TStatsEvent& event = fItems.emplace_back();
  event.sCategory = category;
  event.sAction = action;
  event.sLabel = label;
  event.iValue = value;
}

TStatsThread::TStatsThread(TStatsList list) : FStatsList(std::move(list)) {}

void TStatsThread::Execute(std::stop_token stop) {
  // With the token the client can abort a request in flight, not only skip the events after it.
  FIdHttp.Stop = stop;
  // A stop request leaves the rest of the list unsent.
  for (int i = 0; i < FStatsList.Count() && !stop.stop_requested(); ++i) {
    const TStatsEvent& event = FStatsList[i];
    SendEvent(&FIdHttp, event.sCategory, event.sAction, event.sLabel, event.iValue);
  }
}

void SetStatsServer(const QString& baseUrl, const QString& salt) {
  TConfig& config = Config();
  const std::lock_guard guard(config.Lock);
  // A base made only of blanks trims to empty, which disables sending.
  config.BaseUrl = baseUrl.trimmed();
  config.Salt = salt;
}

void SetStatsCategory(const QString& category) {
  TConfig& config = Config();
  const std::lock_guard guard(config.Lock);
  config.Category = category;
}

QString StatsCategory() {
  TConfig& config = Config();
  const std::lock_guard guard(config.Lock);
  return config.Category;
}

void SetStatsLanguage(const QString& language) {
  TConfig& config = Config();
  const std::lock_guard guard(config.Lock);
  config.Language = language;
}

QString StatsLanguage() {
  TConfig& config = Config();
  const std::lock_guard guard(config.Lock);
  return config.Language;
}

QString LanguageOfLocale(const QLocale& locale) {
  const QLocale::Language language = locale.language();
  if (language == QLocale::C || language == QLocale::AnyLanguage) return {};
  return QLocale::languageToCode(language, QLocale::ISO639Part1);
}

QString StatsQuery(const QString& category, const QString& action, const QString& label, int32_t value,
                   const QString& language) {
  // Example: category Start, action Run, an empty label, value 0 and language de give
  // cat=Start&act=Run&lbl=&val=0&lng=de.
  QString query = QStringLiteral("cat=") + category + QStringLiteral("&act=") + action + QStringLiteral("&lbl=") +
                  label + QStringLiteral("&val=") + QString::number(value);
  if (!language.isEmpty()) query += QStringLiteral("&lng=") + language;
  return query;
}

QString StatsSignature(const QString& query, const QString& salt) {
  // Lower-case hex of the MD5 of the UTF-8 query with the salt appended directly, 32 characters
  // long.
  return QString::fromLatin1(QCryptographicHash::hash((query + salt).toUtf8(), QCryptographicHash::Md5).toHex());
}

QByteArray StatsAddress(const QString& baseUrl, const QString& query, const QString& signature) {
  QString base = baseUrl.trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  // The texts go in as they are, with "&" and "=" still separating the keys; blanks,
  // control characters and anything beyond ASCII become escapes, and so do "%", "+" and
  // "#", so that decoding the query gives back exactly the text that was signed.
  const QByteArray text = (query + QStringLiteral("&sig=") + signature).toUtf8();
  QByteArray encoded;
  encoded.reserve(text.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Example: a space becomes %20, é (UTF-8 bytes C3 A9) becomes %C3%A9 and + becomes %2B, while
    // &, = and / stay as they are.
    const bool plain = c > 0x20 && c < 0x7F && !QByteArray("%+#\"<>\\^`{|}").contains(ch);
    if (plain) {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return base.toUtf8() + "/generateEvent.php?" + encoded;
}

bool SendEvent(const TStatsHttpClient* client, const QString& category, const QString& action,
               const QString& label, int32_t value) {
  if (client == nullptr || gStopped) return false;
  QString base, salt, language;
  {
    TConfig& config = Config();
    const std::lock_guard guard(config.Lock);
    base = config.BaseUrl;
    salt = config.Salt;
    language = config.Language;
  }
  if (base.isEmpty()) return false;

  const QString query = StatsQuery(category, action, label, value, language);
  THttpCall call;
  call.Url = StatsAddress(base, query, StatsSignature(query, salt));
  call.Timeout = client->ReadTimeout;
  call.ConnectTimeout = client->ConnectTimeout;
  if (client->TotalTimeout.count() > 0) call.TotalTimeout = client->TotalTimeout;
  // A default-constructed token, as in SendEventNow, has no stop state, so no progress callback is
  // installed.
  if (client->Stop.stop_possible())
    call.Continue = [stop = client->Stop](qint64, qint64) { return !stop.stop_requested(); };
  ApplyProxy(QString::fromUtf8(call.Url), call);

  const THttpReply reply = HttpCall(call);
  if (reply.Cancelled) return false;  // the program is ending: not the server's fault
  // Errors and non-2xx statuses count as failures. A 2xx body other than OK, STOP or KO gives
  // false without counting.
  if (!reply.Answered || reply.StatusCode < 200 || reply.StatusCode >= 300) {
    DebugLog(QStringLiteral("Statistics: %1").arg(reply.Answered ? QStringLiteral("status %1").arg(reply.StatusCode)
                                                                 : reply.Error));
    CountFailure();
    return false;
  }
  if (reply.Body == "OK") return true;
  if (reply.Body == "STOP" || reply.Body == "KO") gStopped = true;
  return false;
}

void QueueEvent(const QString& action, const QString& label, int32_t value) {
  const QString category = StatsCategory();
  Notify(category, action, label, value);
  Pending().AddEvent(category, action, label, value);
}

void FlushEvents() {
  if (Pending().IsEmpty()) return;
  TStatsList list;
  // The queue is swapped out before the base check, so with no base address the queued events are
  // dropped, not kept for later.
  std::swap(list, Pending());
  {
    TConfig& config = Config();
    const std::lock_guard guard(config.Lock);
    if (config.BaseUrl.isEmpty()) return;  // nowhere to send: the events are dropped
  }
  if (!Senders()) Senders() = std::make_unique<TBackgroundTasks>(nullptr, "StatsSender");
  auto sender = std::make_shared<TStatsThread>(std::move(list));
  ++gStarted;
  // The lambda's copy of the shared pointer keeps the sender alive while the task runs.
  Senders()->Start([sender](const TTaskContext& task) { sender->Execute(task.Stop); });
}

void SendEventNow(const QString& action, const QString& label, int32_t value) {
  const QString category = StatsCategory();
  Notify(category, action, label, value);
  TStatsHttpClient client;
  client.ConnectTimeout = std::chrono::milliseconds(500);
  client.ReadTimeout = std::chrono::milliseconds(100);
  // The answer's tenth of a second is also a bound on the whole exchange once connected.
  client.TotalTimeout = client.ConnectTimeout + client.ReadTimeout;
  // The result is not looked at; only the time-outs bound the call.
  SendEvent(&client, category, action, label, value);
}

void SetStatsObserver(std::function<void(const TStatsEvent&)> observer) { Observer() = std::move(observer); }

bool StatsStopped() { return gStopped; }

int StatsFailures() { return gFailures; }

int StatsSendersStarted() { return gStarted; }

void ResetStatsSending() {
  gStopped = false;
  gFailures = 0;
}

// No owner means no sender was started since the program began or since the last shut-down.
bool WaitForStatsSenders(int timeoutMs) { return !Senders() || Senders()->Wait(timeoutMs); }

bool ShutDownStatsSenders(int waitMs) {
  Pending() = TStatsList();
  if (!Senders()) return true;
  Senders()->Cancel();
  const bool ended = Senders()->Wait(waitMs);
  // The owner is released even with senders still running, so a later flush makes a new one.
  Senders().reset();
  return ended;
}
