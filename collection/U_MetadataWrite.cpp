/*
 * Saves a picture's metadata with the collection's folder watch stopped around the write, then
 * drops the loader's cached copy and reloads the picture when it is the current one.
 */
#include "collection/U_MetadataWrite.h"

#include "Common/U_FileNames.h"
#include "Common/U_UserInterface.h"
#include "collection/U_VelkFileList.h"
#include "platform/U_FolderWatcher.h"

bool WriteMetadataChanges(TVelkFileList& files, const QString& path, const TMetadataChanges& changes) {
  TFolderWatcher* watch = files.FolderWatch();
  const bool wasWatching = watch->Active();
  const QString watchedPath = watch->Path();
  if (wasWatching) watch->Stop();
  QString error;
  const bool ok = SaveMetadataChanges(path, changes, &error);
  // Restarted on the path saved before stopping, whether the save worked or not, so a failure
  // leaves the watch as it was.
  if (wasWatching) watch->Start(watchedPath);
  if (!ok) {
    if (IUserInterface* ui = files.OwnerWindow())
      ui->MessageBox(QStringLiteral("Unable to save the metadata of \"%1\".\r\n%2").arg(ExtractFileName(path), error),
                     ApplicationTitle(), TMsgIcon::Error);
    return false;
  }
  // The loader's cached copy carries the old metadata.
  files.RemoveFromCache(path);
  const TVelkFileItem* current = files.CurrentFile();
  if (current && current->Filename() == path) files.ReloadFile(false);
  return true;
}
