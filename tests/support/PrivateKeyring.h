#pragma once
// A desktop session of the test's own: a D-Bus session bus in a temporary folder and, on
// it, gnome-keyring with a login keyring unlocked by a test password. Nothing of the
// user's own session is touched. The bus has no service files, so nothing starts by
// itself on it: without StartKeyring it is a session in which no keyring runs.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class TPrivateKeyring {
public:
  static constexpr const char* Password = "velkora-test-password";

  TPrivateKeyring();
  ~TPrivateKeyring();  // stops the keyring and the bus
  TPrivateKeyring(const TPrivateKeyring&) = delete;
  TPrivateKeyring& operator=(const TPrivateKeyring&) = delete;

  // The tools a test of this kind needs that are not installed; empty when all are.
  static QString MissingTools();

  bool StartBus();
  // The keyring daemon, its login keyring unlocked with Password (made at the first
  // start); true once it answers on the bus.
  bool StartKeyring();
  void StopKeyring();
  // The keyring stops answering (and answers again), as one that hangs.
  void Freeze();
  void Thaw();
  // Locks the login keyring, as the user or the screen lock does.
  bool Lock();

  QString Address() const { return fAddress; }
  QString LastError() const { return fError; }

  // secret-tool in this session: its exit code, its standard output in out.
  int SecretTool(const QStringList& arguments, QByteArray& out, const QByteArray& input = {});

private:
  QProcessEnvironment Environment() const;
  bool WaitForLogin();

  QTemporaryDir fDir;
  QString fAddress;
  QString fError;
  QString fConnection;  // our own bus connection's name, for the checks
  std::unique_ptr<QProcess> fBus;
  std::unique_ptr<QProcess> fKeyring;
};
