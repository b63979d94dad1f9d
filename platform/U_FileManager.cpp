/*
 * Shows a file in the desktop's file manager by sending ShowItems over D-Bus when the FileManager1
 * service is running or can be started. Otherwise it opens the file's folder through the caller's
 * hook, or QDesktopServices when no hook is given. The D-Bus call is not waited for: its watcher
 * deletes itself when the reply arrives, and on an error reply it opens the folder as well.
 */
#include "platform/U_FileManager.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");

bool OpenFolder(const TOpenFolder& openFolder, const QUrl& folder) {
  return openFolder ? openFolder(folder) : QDesktopServices::openUrl(folder);
}

}  // namespace

bool ShowItemInFileManager(const QString& path, const QDBusConnection& bus, const TOpenFolder& openFolder) {
  if (path.isEmpty()) return false;
  const QFileInfo file(path);
  const QUrl folder = QUrl::fromLocalFile(file.absolutePath());
  // A bus that is not connected gives no interface, which sends the request to the folder
  // fallback.
  const QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
  // Running, or startable by the bus (a file manager installed but not open yet).
  const bool offered = daemon != nullptr && (daemon->isServiceRegistered(kService).value() ||
                                             daemon->activatableServiceNames().value().contains(kService));
  if (!offered) return OpenFolder(openFolder, folder);

  QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                     kService, QStringLiteral("ShowItems"));
  // ShowItems takes a list of file URIs and a startup id, which is left empty here.
  call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
  // Not waited for: a file manager that starts slowly must not hold the window up.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(call, 10000));
  // The watcher is the lambda's context, so the lambda goes away with it; the folder and the hook
  // are captured by value because the reply comes after this function has returned.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [openFolder, folder](QDBusPendingCallWatcher* done) {
                     if (done->isError()) OpenFolder(openFolder, folder);
                     done->deleteLater();
                   });
  return true;
}
