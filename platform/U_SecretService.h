#pragma once
// The desktop's keyring, reached through the Secret Service on the session bus (libsecret).
// Each secret of the program is one item with the attributes application = "Velkora" and
// service = the service's name, so that `secret-tool lookup application Velkora service
// Dropbox` finds it and the keyring's own window shows it as "Velkora: Dropbox".
//
// The keyring is another process and may be slow, hung or locked, so no call waits for it
// without bound:
// - every exchange with the keyring ends after TimeoutMs; a keyring that missed that once,
//   or that cannot be reached at all, is not asked again during this run;
// - a locked keyring is unlocked only when the caller allows a prompt. The keyring then
//   shows its own password window, and the call waits until the user answers it (or until
//   StopPrompting). Callers allow that only on a worker thread, never on the window's.
//
// The object talks over the process's session-bus connection, taken at the first call:
// nothing happens on the bus before that, and the connection never ends the process when
// the bus goes away. Calls from several threads are taken one at a time.

#include <QByteArray>
#include <QString>
#include <memory>

enum class TSecretPrompt { Never, Allowed };

enum class TSecretResult {
  Ok,
  NotFound,     // the keyring runs and holds no such item
  Locked,       // the keyring is locked (or has no keyring to write to) and stays so
  Unavailable,  // no keyring runs, it did not answer in time, or the call was cancelled
};

class TSecretService {
public:
  static constexpr int DefaultTimeoutMs = 5000;

  // busAddress empty: the session bus of the environment (DBUS_SESSION_BUS_ADDRESS). A
  // test names its own session here, which then becomes the process's session bus.
  explicit TSecretService(const QString& busAddress = {}, int timeoutMs = DefaultTimeoutMs);
  ~TSecretService();
  TSecretService(const TSecretService&) = delete;
  TSecretService& operator=(const TSecretService&) = delete;

  TSecretResult Lookup(const QString& service, QByteArray& secret, TSecretPrompt prompt);
  // Into the default keyring, replacing the service's item there.
  TSecretResult Store(const QString& service, const QString& label, const QByteArray& secret,
                      TSecretPrompt prompt);
  // Ok when no item of the service is left.
  TSecretResult Clear(const QString& service, TSecretPrompt prompt);

  // From any thread, e.g. when the program closes: ends the call under way, a prompt
  // included (the keyring takes its window down), and from then on no call waits for the
  // user: those that would have to end as Locked.
  void StopPrompting();

  // What went wrong in the last call that did not end with Ok or NotFound.
  QString LastError() const;

  struct TState;  // the connection and the call under way; U_SecretService.cpp alone

private:
  std::unique_ptr<TState> d;
};
