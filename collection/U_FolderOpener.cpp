#include "collection/U_FolderOpener.h"

#include "Common/U_DebugLog.h"
#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "Common/U_UserInterface.h"
#include "collection/U_LightroomCatalog.h"
#include "collection/U_NaturalCompare.h"
#include "Common/U_AppSettings.h"
#include "collection/U_VelkFileList.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// The attribute bits of the Windows file search, for the scan's log lines.
constexpr int faReadOnly = 0x01;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;

QString Bool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

struct TEntry {
  QString Name;
  bool IsDir;
  int Attr;
};

// One enumeration of the folder. Hidden entries (a leading ".") are never returned, nor
// is anything that is neither a regular file nor a folder; symbolic links count as what
// they point to.
std::vector<TEntry> ListFolder(const QString& folder, bool includeSubfolders) {
  std::vector<TEntry> entries;
  const QByteArray native = QFile::encodeName(folder);
  DIR* dir = ::opendir(native.constData());
  if (!dir) return entries;
  while (const dirent* d = ::readdir(dir)) {
    if (d->d_name[0] == '.') continue;
    bool isDir = d->d_type == DT_DIR;
    bool isFile = d->d_type == DT_REG;
    int attr = isDir ? faDirectory : faArchive;
    if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
      struct stat st{};
      if (::stat((native + '/' + d->d_name).constData(), &st) != 0) continue;
      isDir = S_ISDIR(st.st_mode);
      isFile = S_ISREG(st.st_mode);
      attr = (isDir ? faDirectory : faArchive) | ((st.st_mode & S_IWUSR) ? 0 : faReadOnly);
    }
    if (isDir && !includeSubfolders) continue;
    if (!isDir && !isFile) continue;
    entries.push_back({QFile::decodeName(d->d_name), isDir, attr});
  }
  ::closedir(dir);
  return entries;
}

QString FolderKey(const QString& folder) {
  struct stat st{};
  if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return folder;
  return QString::number(st.st_dev) + QLatin1Char(':') + QString::number(st.st_ino);
}

// Case-insensitive look-ups for file names (ASCII letters, as the program compares names).
QString Key(const QString& name) {
  QString k = name;
  for (QChar& c : k)
    if (c.unicode() >= 'A' && c.unicode() <= 'Z') c = QChar(c.unicode() + 32);
  return k;
}

}  // namespace

QStringList AcceptedPictureNames(const QStringList& fileNamesInOrder, bool pairRawAndJpeg) {
  QSet<QString> present;
  if (pairRawAndJpeg)
    for (const QString& n : fileNamesInOrder) present.insert(Key(n));
  // Twins met before their RAW file are struck out at the end rather than removed from
  // the middle of the list: a folder of pairs would otherwise cost quadratic time.
  QStringList accepted;
  QSet<QString> skipped;
  for (const QString& name : fileNamesInOrder) {
    const QString ext = ExtractFileExt(name);
    if (!IsSupportedExtension(ext)) continue;
    if (pairRawAndJpeg && IsRawExtension(ext)) {
      // Whichever came first, the JPEG never becomes an item of its own. A folder may
      // hold twins that differ only in case; none of them stays.
      const QString twin = Key(ChangeFileExt(name, QStringLiteral(".jpg")));
      if (present.contains(twin)) skipped.insert(twin);
    }
    if (!skipped.contains(Key(name))) accepted.append(name);
  }
  if (!skipped.isEmpty())
    accepted.removeIf([&](const QString& a) { return skipped.contains(Key(a)); });
  return accepted;
}

QString FirstPictureToShow(const QString& path, const TAppSettings& settings) {
  if (path.isEmpty() || settings.OnlyUsePreviewImage || !settings.UseLoadCache) return {};
  const QFileInfo info(path);
  if (info.isFile()) {
    const bool scanned = !info.fileName().startsWith(QLatin1Char('.')) && IsSupportedExtension(ExtractFileExt(path));
    return scanned ? info.absoluteFilePath() : QString();
  }
  if (!info.isDir() || settings.IncludeSubfolders || settings.SortBy != sbName) return {};
  // As Browse lists and OpenPath names the folder, and as the collection sorts by name.
  const QString folder = info.absoluteFilePath();
  QStringList names;
  for (const TEntry& e : ListFolder(folder, false)) names.append(e.Name);
  const QStringList accepted = AcceptedPictureNames(names, settings.TreatRawAndJpgAsSingleItem);
  if (accepted.isEmpty()) return {};
  const bool descending = settings.SortOrder == soDescending;
  const auto first = std::min_element(accepted.begin(), accepted.end(), [descending](const QString& a, const QString& b) {
    const int byName = NaturalCompare(a, b);
    return descending ? byName > 0 : byName < 0;
  });
  return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + *first;
}

TFolderOpener::TFolderOpener(TVelkFileList& files, IUserInterface& ui, IOpenerView& view)
    : fFiles(files), fUI(ui), fView(view) {}

bool TFolderOpener::BrowseFolder(QString folder, bool includeSubfolders, bool showErrors) {
  QSet<QString> visited;
  return Browse(folder, includeSubfolders, showErrors, visited);
}

bool TFolderOpener::Browse(QString folder, bool includeSubfolders, bool showErrors, QSet<QString>& visited) {
  DebugLog(QStringLiteral("BrowseFolder(\"%1\", %2, %3)")
               .arg(folder, Bool(includeSubfolders), Bool(showErrors)));
  if (!QFileInfo(folder).isDir()) {
    if (isCatalog(folder)) return BrowseCatalog(folder, showErrors);
    fView.ShowSelectPrompt();
    fView.ShowNoFiles();
    return false;
  }
  fView.SetBusyCursor(true);
  visited.insert(FolderKey(folder));
  const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');

  QStringList fileNames;
  for (const TEntry& e : ListFolder(folder, includeSubfolders)) {
    DebugLog(QStringLiteral("SearchRec.Name = ") + e.Name);
    DebugLog(QStringLiteral("SearchRec.Attr = %1").arg(e.Attr));
    if (e.IsDir) {
      const QString sub = base + e.Name;
      DebugLog(QStringLiteral("Directory \"%1\"").arg(e.Name));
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
  for (const QString& name : fileNames) byKey.insert(Key(name), name);
  std::vector<TScannedFile> scanned;
  for (const QString& name : AcceptedPictureNames(fileNames, fFiles.TreatRawAndJpgAsSingleItem())) {
    TVelkFileItem* item = fFiles.Add();
    item->SetFilename(base + name);
    if (IsRawExtension(ExtractFileExt(name))) {
      const QString twin = byKey.value(Key(ChangeFileExt(name, QStringLiteral(".jpg"))));
      if (!twin.isEmpty()) item->SetSideJpeg(base + twin);
    }
    scanned.push_back({item->Filename(), fFiles.SharedItem(item->Index())});
  }
  fFiles.Sort();
  if (OnStartPrecacher) OnStartPrecacher(folder, scanned, fFiles.Settings().Precaching);

  bool found = fFiles.Count() > 0;
  if (!found) {
    fView.ShowNoFiles();
  } else {
    fView.HideInformationLabel();
    fFiles.Init(folder);
  }
  fView.ShowFolderPath(folder);
  FCurrentFolder = folder;
  fView.SetRateButtonsVisible(!fFiles.Offline());
  fView.ShowScores(false);
  fView.SetBusyCursor(false);
  return found;
}

bool TFolderOpener::OpenCatalog(const QString& catalogFile, bool showErrors) {
  fFiles.Clear();
  return BrowseCatalog(catalogFile, showErrors);
}

void TFolderOpener::OpenPath(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) {
    fFiles.Clear();
    // Items carry full paths: their names identify them at the rating service.
    BrowseFolder(info.absoluteFilePath(), fFiles.IncludeSubfolders(), true);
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
    if (BrowseFolder(info.absolutePath(), fFiles.IncludeSubfolders(), true)) {
      fFileHandled = true;
      const QString wanted = info.absoluteFilePath();
      for (int32_t i = 0; i < fFiles.Count(); ++i) {
        if (SameTextAscii(fFiles.GetItem(i)->Filename(), wanted)) {
          fFiles.SelectItem(*fFiles.GetItem(i));
          return;
        }
      }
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
  const QString remembered = current ? current->Filename() : QString();
  fFiles.Clear();
  BrowseFolder(FCurrentFolder, fFiles.IncludeSubfolders(), true);
  if (fFiles.Count() == 0 || remembered.isEmpty()) return;
  // The picture the user was looking at stays current when it is still there.
  if (const TVelkFileItem* now = fFiles.CurrentFile(); now && now->Filename() == remembered) {
    fView.ShowLoadStatus();
    return;
  }
  for (int32_t i = 0; i < fFiles.Count(); ++i) {
    TVelkFileItem* item = fFiles.GetItem(i);
    if (item->Filename() == remembered) {
      fFiles.SelectItem(*item);
      fFiles.DoFileChanged();
      return;
    }
  }
}
