#pragma once
// Showing a picture in the desktop's file manager. Where the session runs the freedesktop
// FileManager1 service (Nautilus, Dolphin, Nemo, Thunar, ...), the file manager opens the
// picture's folder with the picture selected; elsewhere the folder itself is opened with
// the desktop's default handler for folders.

#include <QDBusConnection>
#include <QString>
#include <QUrl>
#include <functional>

// How a folder is opened when no file manager offers the service; by default the
// desktop's handler for the URL (QDesktopServices::openUrl).
using TOpenFolder = std::function<bool(const QUrl& folder)>;

// Asks bus's org.freedesktop.FileManager1 to ShowItems([file URI], startup id "") when
// that service is registered or the bus can start it; the call does not wait for the file manager, and a refusal
// that comes back later opens the folder instead. Without the service (or without a bus)
// openFolder gets the folder at once. True when the desktop was asked one way or the
// other; false for an empty path or a failed fallback.
bool ShowItemInFileManager(const QString& path,
                           const QDBusConnection& bus = QDBusConnection::sessionBus(),
                           const TOpenFolder& openFolder = {});
