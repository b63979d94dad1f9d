/*
 * Runs a private session D-Bus and gnome-keyring-daemon under a temporary home, so that
 * secret-tool and D-Bus calls from a test reach only this keyring. StartKeyring starts the bus
 * when there is no address yet, launches the daemon with the private environment, feeds Password
 * on its standard input, and polls until the default alias names the login collection. Freeze,
 * Thaw, Lock and StopKeyring then change the daemon's state for tests. D-Bus calls go through a
 * connection name unique to each instance, which the destructor drops before stopping the keyring
 * and then the bus.
 */
#include "support/PrivateKeyring.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <csignal>

namespace {

constexpr char kSecrets[] = "org.freedesktop.secrets";
constexpr char kLogin[] = "/org/freedesktop/secrets/collection/login";

void Stop(std::unique_ptr<QProcess>& process) {
  if (!process) return;
  if (process->state() != QProcess::NotRunning) {
    ::kill(static_cast<pid_t>(process->processId()), SIGCONT);  // a frozen one too
    process->terminate();
    if (!process->waitForFinished(3000)) {
      process->kill();
      process->waitForFinished(3000);
    }
  }
  process.reset();
}

}  // namespace

TPrivateKeyring::TPrivateKeyring() {
  // Each instance gets its own connection name, since Qt keeps named connections process-wide and
  // a reused name would hand back an earlier bus's connection.
  static std::atomic<int> count{0};
  fConnection = QStringLiteral("velkora-test-keyring-%1").arg(++count);
  for (const char* folder : {"home", "data", "config", "cache", "run"})
    QDir().mkpath(fDir.filePath(QString::fromLatin1(folder)));
  // The runtime folder is restricted to its owner, as runtime folders are expected to be.
  QFile::setPermissions(fDir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TPrivateKeyring::~TPrivateKeyring() {
  QDBusConnection::disconnectFromBus(fConnection);
  Stop(fKeyring);
  Stop(fBus);
}

QString TPrivateKeyring::MissingTools() {
  QStringList missing;
  for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) missing << QString::fromLatin1(tool);
  // Empty when all three tools are found; otherwise their names, comma-separated.
  return missing.join(QStringLiteral(", "));
}

QProcessEnvironment TPrivateKeyring::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", fDir.filePath("home"));
  env.insert("XDG_DATA_HOME", fDir.filePath("data"));
  env.insert("XDG_CONFIG_HOME", fDir.filePath("config"));
  env.insert("XDG_CACHE_HOME", fDir.filePath("cache"));
  env.insert("XDG_RUNTIME_DIR", fDir.filePath("run"));
  // Child processes reach the private bus through this address instead of the desktop's.
  env.insert("DBUS_SESSION_BUS_ADDRESS", fAddress);
  // No window for a password: a prompt fails at once instead of waiting for a person.
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  return env;
}

bool TPrivateKeyring::StartBus() {
  const QString config = fDir.filePath("bus.conf");
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // A session bus like the desktop's, without service files: nothing is started on it
  // unless the test starts it.
  file.write(QStringLiteral(
                 "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig>\n"
                 "  <type>session</type>\n"
                 "  <listen>unix:tmpdir=%1</listen>\n"
                 "  <auth>EXTERNAL</auth>\n"
                 "  <policy context=\"default\">\n"
                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "    <allow eavesdrop=\"true\"/>\n"
                 "    <allow own=\"*\"/>\n"
                 "  </policy>\n"
                 "</busconfig>\n")
                 .arg(fDir.path())
                 .toUtf8());
  file.close();
  fBus = std::make_unique<QProcess>();
  fBus->setProcessChannelMode(QProcess::SeparateChannels);
  // --print-address=1 writes the listening address as one line on standard output; the loop waits
  // up to 10 s for that line, or until the daemon exits.
  fBus->start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
  QElapsedTimer clock;
  clock.start();
  while (!fBus->canReadLine() && clock.elapsed() < 10000 && fBus->state() != QProcess::NotRunning)
    fBus->waitForReadyRead(100);
  fAddress = QString::fromUtf8(fBus->readLine()).trimmed();
  if (fAddress.isEmpty()) {
    fError = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(fBus->readAllStandardError());
    return false;
  }
  return true;
}

bool TPrivateKeyring::StartKeyring() {
  // The bus is started only once, so a StartKeyring after StopKeyring reuses it.
  if (fAddress.isEmpty() && !StartBus()) return false;
  fKeyring = std::make_unique<QProcess>();
  fKeyring->setProcessEnvironment(Environment());
  fKeyring->start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                   QStringLiteral("--unlock")});
  if (!fKeyring->waitForStarted(10000)) {
    fError = QStringLiteral("gnome-keyring-daemon did not start");
    return false;
  }
  // --unlock reads the password from standard input, up to its end.
  // Nothing here runs an event loop, so the password is pushed through the pipe before
  // the channel closes.
  fKeyring->write(Password);
  fKeyring->waitForBytesWritten(5000);
  fKeyring->closeWriteChannel();
  return WaitForLogin();
}

bool TPrivateKeyring::WaitForLogin() {
  QDBusConnection bus = QDBusConnection::connectToBus(fAddress, fConnection);
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 15000) {
    // A daemon that has exited will not come up, so the wait ends early and its standard error
    // goes into fError.
    if (fKeyring->state() == QProcess::NotRunning) break;
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(kSecrets, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                                       "ReadAlias")
            << QStringLiteral("default"),
        QDBus::Block, 2000);
    // Success only when ReadAlias names the login collection; errors while the daemon is still
    // registering are retried every 50 ms for up to 15 s.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        reply.arguments().constFirst().value<QDBusObjectPath>().path() == QLatin1String(kLogin))
      return true;
    QThread::msleep(50);
  }
  fError = QStringLiteral("the keyring did not come up: ") + QString::fromUtf8(fKeyring->readAllStandardError());
  return false;
}

void TPrivateKeyring::StopKeyring() { Stop(fKeyring); }

void TPrivateKeyring::Freeze() {
  // SIGSTOP leaves the daemon on the bus but unable to reply, so calls to it block until their
  // timeout while it is frozen.
  if (fKeyring) ::kill(static_cast<pid_t>(fKeyring->processId()), SIGSTOP);
}

void TPrivateKeyring::Thaw() {
  if (fKeyring) ::kill(static_cast<pid_t>(fKeyring->processId()), SIGCONT);
}

bool TPrivateKeyring::Lock() {
  // The same named connection as WaitForLogin; on anything but a reply, fError gets the D-Bus
  // error text.
  QDBusConnection bus = QDBusConnection::connectToBus(fAddress, fConnection);
  QDBusMessage call = QDBusMessage::createMethodCall(kSecrets, "/org/freedesktop/secrets",
                                                     "org.freedesktop.Secret.Service", "Lock");
  call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QString::fromLatin1(kLogin))});
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    fError = reply.errorMessage();
    return false;
  }
  return true;
}

// Closing the write channel after input lets secret-tool see the end of its input. Returns its
// exit code, or -1 when it fails to start, crashes, or runs past 20 s (it is then killed).
int TPrivateKeyring::SecretTool(const QStringList& arguments, QByteArray& out, const QByteArray& input) {
  QProcess tool;
  tool.setProcessEnvironment(Environment());
  tool.start(QStringLiteral("secret-tool"), arguments);
  if (!tool.waitForStarted(10000)) return -1;
  tool.write(input);
  tool.closeWriteChannel();
  if (!tool.waitForFinished(20000)) {
    tool.kill();
    tool.waitForFinished();
    return -1;
  }
  out = tool.readAllStandardOutput();
  return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}
