#include "session/U_CollectionWatch.h"

#include "collection/U_VelkFileList.h"
#include "platform/U_FolderWatcher.h"

#include <QFileInfo>

void WatchCollection(TFolderWatcher& watch, TVelkFileList& files) {
  watch.OnModified = [&files](const QString& fileName) { files.FileChangedOutside(fileName); };
  QObject::connect(&files, &TVelkFileList::Opened, &watch, [&watch](const QString& path) {
    if (QFileInfo(path).isDir())
      watch.Start(path);
    else
      watch.Stop();
  });
}
