/*
 * Wraps one inotify descriptor, created on the first Start and reused afterwards, whose
 * readability a QSocketNotifier turns into ReadEvents calls. Start swaps the single watch.
 * ReadEvents drains every pending event, drops stale or folder events, and reports the rest unless
 * Paused matches them. Pause and Resume keep a count for each path.
 */
#include "platform/U_FolderWatcher.h"

#include <QFile>
#include <QSocketNotifier>
#include <sys/inotify.h>
#include <unistd.h>

TFolderWatcher::TFolderWatcher(QObject* parent) : QObject(parent) {}

TFolderWatcher::~TFolderWatcher() {
  Stop();
  if (fInotify >= 0) ::close(fInotify);
}

bool TFolderWatcher::Start(const QString& path) {
  Stop();
  if (fInotify < 0) {
    fInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fInotify < 0) return false;
    fNotifier = new QSocketNotifier(fInotify, QSocketNotifier::Read, this);
    connect(fNotifier, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
  }
  fWatch = ::inotify_add_watch(fInotify, QFile::encodeName(path).constData(),
                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR);
  if (fWatch < 0) return false;
  // A trailing slash is dropped (except for the root alone) so that the paths built in ReadEvents
  // get no double slash.
  fPath = path.endsWith(QLatin1Char('/')) && path.size() > 1 ? path.chopped(1) : path;
  return true;
}

void TFolderWatcher::Stop() {
  if (fWatch >= 0) ::inotify_rm_watch(fInotify, fWatch);
  fWatch = -1;
}

void TFolderWatcher::Pause(const QStringList& files) {
  for (const QString& file : files) ++fPaused[file];
}

void TFolderWatcher::Resume(const QStringList& files) {
  // The writes have returned, so the system holds their events already.
  if (fWatch >= 0) ReadEvents();
  for (const QString& file : files) {
    auto it = fPaused.find(file);
    if (it != fPaused.end() && --it.value() <= 0) fPaused.erase(it);
  }
}

bool TFolderWatcher::Paused(const QString& file) const {
  if (fPaused.isEmpty()) return false;
  if (fPaused.contains(file)) return true;
  // The temporary file our writers fill before renaming it over the picture.
  const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
  const QStringView name = QStringView(file).mid(slash + 1);
  // For ".a.jpg.XXXXXX" (size 13), name[6] is the dot, and mid(1, 5) gives "a.jpg", which is
  // looked up beside it.
  if (name.size() > 8 && name.startsWith(QLatin1Char('.')) && name[name.size() - 7] == QLatin1Char('.'))
    return fPaused.contains(file.left(slash + 1) + name.mid(1, name.size() - 8).toString());
  return false;
}

void TFolderWatcher::ReadEvents() {
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fInotify, buffer, sizeof buffer);
    // The descriptor is nonblocking, so an empty queue makes read return -1, which ends the drain.
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      // Events of a watch removed meanwhile (a stop, or another folder) are stale.
      if (e->wd != fWatch || e->len == 0 || (e->mask & IN_ISDIR)) continue;
      const QString file = fPath + QLatin1Char('/') + QFile::decodeName(e->name);
      if (OnModified && !Paused(file)) OnModified(file);
    }
  }
}
