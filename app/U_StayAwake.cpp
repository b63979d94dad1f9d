/*
 * Takes and releases a systemd-logind inhibitor lock over the system D-Bus. The lock is held only
 * while the file descriptor in fFd stays open, so Begin opens it and End or the destructor closes
 * it.
 */
#include "app/U_StayAwake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <unistd.h>

bool TStayAwake::Begin(const QString& why) {
  // A second Begin while the lock is held keeps the one lock instead of taking another.
  if (fFd >= 0) return true;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep:idle") << QStringLiteral("Velkora") << why << QStringLiteral("block");
  // Waits at most three seconds for logind; a timeout or an error reply returns false.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
  if (!fd.isValid()) return false;
  fFd = ::dup(fd.fileDescriptor());  // the reply's descriptor closes with the reply
  return fFd >= 0;
}

void TStayAwake::End() {
  if (fFd < 0) return;
  ::close(fFd);
  // -1 marks that no lock is held, which Active and a repeated End both test.
  fFd = -1;
}
