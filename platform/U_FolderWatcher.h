#pragma once
// Watches one folder for files that were written or replaced: written in place and closed,
// or renamed into the folder (how exiftool, darktable and most editors save). A folder
// watch of QFileSystemWatcher reports only entries added or removed, so this uses inotify.
// Notifications arrive on the thread that owns the watcher.
//
// The program's own writes are paused file by file rather than by stopping the watch, so
// that another program's change to another file meanwhile is still reported.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QSocketNotifier;

class TFolderWatcher : public QObject {
  Q_OBJECT
public:
  explicit TFolderWatcher(QObject* parent = nullptr);
  ~TFolderWatcher() override;

  // Watches path (a folder) instead of the folder watched before. False when the system
  // refused; the watcher is then stopped.
  bool Start(const QString& path);
  void Stop();
  bool Active() const { return fWatch >= 0; }
  QString Path() const { return fPath; }

  // Changes to these files (full paths), and to the temporary files written beside them
  // (".NAME.XXXXXX"), are not reported until they are resumed. Pauses of one file nest.
  void Pause(const QStringList& files);
  // Takes the changes already made from the system first, so that those of the paused
  // files are dropped and the others reported.
  void Resume(const QStringList& files);
  bool Paused(const QString& file) const;

  // Called with the full path of each modified file.
  std::function<void(const QString& fileName)> OnModified;

private:
  void ReadEvents();

  int fInotify = -1;
  int fWatch = -1;
  QString fPath;
  QSocketNotifier* fNotifier = nullptr;
  QHash<QString, int> fPaused;  // full path -> pauses
};
