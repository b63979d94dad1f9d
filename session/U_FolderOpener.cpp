/*
 * Fills the collection from a folder scan, a path given on the command line or dropped, or a
 * reload, and keeps per folder the picture last shown. BrowseFolder, OpenPath and ReloadFolder all
 * go through OpenFolderAt, which runs the recursive Browse and then selects a starting picture.
 * Browse adds an item for each accepted file, pairs RAW files with their side JPEG, sorts, starts
 * the precacher and hands over to TakeOpened, which sets FCurrentFolder and tells the view what to
 * show. RememberCurrentPicture must run before fFiles.Clear(), while the current item still
 * exists.
 */
#include "session/U_FolderOpener.h"

#include "Common/U_DebugLog.h"
#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "Common/U_UserInterface.h"
#include "collection/U_LightroomCatalog.h"
#include "collection/U_VelkFileList.h"
#include "session/U_RatingClient.h"

#include <QFileInfo>
#include <QHash>

namespace {

// Formats a flag for the debug log as "True" or "False".
QString Bool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace

TFolderOpener::TFolderOpener(TVelkFileList& files, const TRatingClient& rating, IUserInterface& ui, QObject* parent)
    : QObject(parent), fFiles(files), fRating(rating), fUI(ui) {}

bool TFolderOpener::BrowseFolder(QString folder, bool includeSubfolders, bool showErrors) {
  // Runs before the scan, while FCurrentFolder still names the folder being left, so its picture
  // is kept under that folder and not the new one.
  RememberCurrentPicture();
  return OpenFolderAt(folder, includeSubfolders, showErrors, fFiles.Settings().LastPictureOf(folder));
}

bool TFolderOpener::OpenFolderAt(const QString& folder, bool includeSubfolders, bool showErrors,
                                 const QString& startAt) {
  // A fresh set per opening: a folder already scanned in an earlier opening is scanned again.
  QSet<QString> visited;
  const bool found = Browse(folder, includeSubfolders, showErrors, visited);
  if (!found || startAt.isEmpty()) return found;
  for (int32_t i = 0; i < fFiles.Count(); ++i) {
    const TVelkFileItem* item = fFiles.GetItem(i);
    // An exact comparison of full paths; when the kept picture is gone, the folder stays at its
    // first picture.
    if (item->Filename() == startAt) {
      // Selecting only a different item avoids reselecting the picture that is already current.
      if (item != fFiles.CurrentFile()) fFiles.SelectItem(*item);
      break;
    }
  }
  return found;
}

void TFolderOpener::RememberCurrentPicture() {
  // A catalog is kept as a folder is: opened as the last folder, it comes back at its picture.
  if (FCurrentFolder.isEmpty()) return;
  // Nothing is kept while the collection has no current picture.
  if (const TVelkFileItem* current = fFiles.CurrentFile())
    fFiles.Settings().KeepLastPicture(FCurrentFolder, current->Filename());
}

bool TFolderOpener::TakeOpened(const QString& path) {
  // Counts every item in the collection, so a folder holding only sub-folders with pictures still
  // counts as found.
  const bool found = fFiles.Count() > 0;
  if (!found) {
    emit ShowNoFiles();
  } else {
    emit HideInformationLabel();
    fFiles.Init(path);
  }
  // The path label and FCurrentFolder follow path even when it held nothing.
  emit ShowFolderPath(path);
  FCurrentFolder = path;
  return found;
}

bool TFolderOpener::Browse(QString folder, bool includeSubfolders, bool showErrors, QSet<QString>& visited) {
  DebugLog(QStringLiteral("BrowseFolder(\"%1\", %2, %3)")
               .arg(folder, Bool(includeSubfolders), Bool(showErrors)));
  if (!QFileInfo(folder).isDir()) {
    // A path that is not a folder may be a catalog file; anything else leaves the select prompt
    // and the empty state.
    if (isCatalog(folder)) return BrowseCatalog(folder, showErrors);
    emit ShowSelectPrompt();
    emit ShowNoFiles();
    return false;
  }
  emit SetBusyCursor(true);
  visited.insert(FolderKey(folder));
  // Gives base a trailing slash, so that base + name makes a full path.
  const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');

  QStringList fileNames;
  for (const TFolderEntry& e : ListFolder(folder, includeSubfolders)) {
    DebugLog(QStringLiteral("SearchRec.Name = ") + e.Name);
    DebugLog(QStringLiteral("SearchRec.Attr = %1").arg(e.Attr));
    if (e.IsDir) {
      const QString sub = base + e.Name;
      DebugLog(QStringLiteral("Directory \"%1\"").arg(e.Name));
      // Each sub-folder scan runs to its end, precacher and TakeOpened included, before this
      // folder's own files are added.
      if (!visited.contains(FolderKey(sub))) Browse(sub, includeSubfolders, showErrors, visited);
      continue;
    }
    const QString ext = ExtractFileExt(e.Name);
    if (IsSupportedExtension(ext)) {
      DebugLog(QStringLiteral("Supported file ext ") + ext);
      fileNames.append(e.Name);
    } else {
      DebugLog(QStringLiteral("Non-supported file ext ") + ext);
    }
  }

  // A RAW file's side JPEG is its twin in this folder, in whatever case the camera spelt it.
  QHash<QString, QString> byKey;
  // One entry per key; when two names share a key, the later one wins.
  for (const QString& name : fileNames) byKey.insert(NameKey(name), name);
  std::vector<TScannedFile> scanned;
  for (const QString& name : AcceptedPictureNames(fileNames, fFiles.Settings().TreatRawAndJpgAsSingleItem)) {
    TVelkFileItem* item = fFiles.Add();
    item->SetFilename(base + name);
    if (IsRawExtension(ExtractFileExt(name))) {
      // Looks up the key of the same name with ".jpg", so that the twin is found by key and not by
      // the exact spelling of its extension.
      const QString twin = byKey.value(NameKey(ChangeFileExt(name, QStringLiteral(".jpg"))));
      if (!twin.isEmpty()) item->SetSideJpeg(base + twin);
    }
    // Only the items of this folder go to its precacher; each sub-folder had its own.
    scanned.push_back({item->Filename(), fFiles.SharedItem(item->Index())});
  }
  fFiles.Sort();
  emit StartPrecacher(folder, scanned, fFiles.Settings().Precaching);

  // Comes last, so FCurrentFolder ends as this folder after the sub-folder scans had set it to
  // theirs.
  const bool found = TakeOpened(folder);
  emit SetRateButtonsVisible(!fRating.Offline());
  emit ShowScores(false);
  emit SetBusyCursor(false);
  return found;
}

bool TFolderOpener::OpenCatalog(const QString& catalogFile, bool showErrors) {
  RememberCurrentPicture();
  // BrowseCatalog appends, so the collection is emptied here first.
  fFiles.Clear();
  return BrowseCatalog(catalogFile, showErrors);
}

void TFolderOpener::OpenPath(const QString& path) {
  const QFileInfo info(path);
  RememberCurrentPicture();
  if (info.isDir()) {
    fFiles.Clear();
    // Items carry full paths: their names identify them at the rating service.
    BrowseFolder(info.absoluteFilePath(), fFiles.Settings().IncludeSubfolders, true);
    // Set however the folder opening turns out; for a picture it is set only when its folder
    // opened.
    fFileHandled = true;
    return;
  }
  if (info.exists()) {
    fFiles.Clear();
    if (!IsSupportedExtension(ExtractFileExt(path))) {
      fUI.MessageBox(QStringLiteral("File \"%1\" is not supported.").arg(path), ApplicationTitle(),
                     TMsgIcon::Warning);
      return;
    }
    // The picture named wins over the one last shown in its folder.
    if (OpenFolderAt(info.absolutePath(), fFiles.Settings().IncludeSubfolders, true, QString())) {
      fFileHandled = true;
      const QString wanted = info.absoluteFilePath();
      for (int32_t i = 0; i < fFiles.Count(); ++i) {
        // The first item matching by SameTextAscii is selected.
        if (SameTextAscii(fFiles.GetItem(i)->Filename(), wanted)) {
          fFiles.SelectItem(*fFiles.GetItem(i));
          return;
        }
      }
      // Reached when the folder opened but the file was not accepted as one of its pictures.
      fUI.MessageBox(QStringLiteral("File \"%1\" cannot be loaded.").arg(path), ApplicationTitle(),
                     TMsgIcon::Warning);
    }
    return;
  }
  fUI.MessageBox(QStringLiteral("File \"%1\" not found.").arg(path), ApplicationTitle(),
                 TMsgIcon::Warning);
}

void TFolderOpener::ReloadFolder() {
  const TVelkFileItem* current = fFiles.CurrentFile();
  // Taken before Clear(), after which the current item is gone.
  const QString remembered = current ? current->Filename() : QString();
  RememberCurrentPicture();
  fFiles.Clear();
  OpenFolderAt(FCurrentFolder, fFiles.Settings().IncludeSubfolders, true, QString());
  // With an empty folder or no picture before, there is nothing to restore.
  if (fFiles.Count() == 0 || remembered.isEmpty()) return;
  // The picture the user was looking at stays current when it is still there.
  if (const TVelkFileItem* now = fFiles.CurrentFile(); now && now->Filename() == remembered) {
    emit ShowLoadStatus();
    return;
  }
  for (int32_t i = 0; i < fFiles.Count(); ++i) {
    TVelkFileItem* item = fFiles.GetItem(i);
    if (item->Filename() == remembered) {
      fFiles.SelectItem(*item);
      // Selecting alone is not enough here; the change is announced explicitly, as the picture
      // differs from the one the folder opened at.
      fFiles.DoFileChanged();
      return;
    }
  }
}
