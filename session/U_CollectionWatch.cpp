#include "session/U_CollectionWatch.h"

#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "collection/U_VelkFileList.h"
#include "platform/U_FolderWatcher.h"

#include <QFileInfo>
#include <QTimer>
#include <atomic>

namespace {

std::atomic<int> gAppearedDelay{700};

// A picture file the collection has no item for, nor holds as a RAW file's side JPEG.
// The event names the file, so no look at the folder is needed to tell.
bool IsNewPicture(const TVelkFileList& files, const QString& fileName) {
  if (!IsSupportedExtension(ExtractFileExt(fileName))) return false;
  if (files.FindByFilename(fileName, false)) return false;
  for (int32_t i = 0; i < files.Count(); ++i)
    if (SameTextAscii(files.GetItem(i)->SideJpeg(), fileName)) return false;
  return QFileInfo(fileName).isFile();
}

}  // namespace

void SetAppearedPicturesDelay(int milliseconds) { gAppearedDelay = milliseconds; }

void WatchCollection(TFolderWatcher& watch, TVelkFileList& files) {
  auto* appeared = new QTimer(&watch);
  appeared->setSingleShot(true);
  QObject::connect(appeared, &QTimer::timeout, &files, [&files] { files.PicturesAppearedOutside(); });
  watch.OnModified = [&files, appeared](const QString& fileName) {
    if (IsNewPicture(files, fileName)) {
      // Each new one puts the announcement off: the burst is one.
      appeared->start(gAppearedDelay.load());
      return;
    }
    files.FileChangedOutside(fileName);
  };
  QObject::connect(&files, &TVelkFileList::Opened, &watch, [&watch, appeared](const QString& path) {
    // A new reading of the folder takes in whatever appeared before it.
    appeared->stop();
    if (QFileInfo(path).isDir())
      watch.Start(path);
    else
      watch.Stop();
  });
}
