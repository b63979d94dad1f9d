#include "collection/U_FolderScan.h"

#include "Common/U_AppSettings.h"
#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "collection/U_LightroomCatalog.h"
#include "collection/U_NaturalCompare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// The attribute bits of the Windows file search, for the scan's log lines.
constexpr int faReadOnly = 0x01;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;

}  // namespace

std::vector<TFolderEntry> ListFolder(const QString& folder, bool includeSubfolders) {
  std::vector<TFolderEntry> entries;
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

QString NameKey(const QString& name) {
  QString k = name;
  for (QChar& c : k)
    if (c.unicode() >= 'A' && c.unicode() <= 'Z') c = QChar(c.unicode() + 32);
  return k;
}

QStringList AcceptedPictureNames(const QStringList& fileNamesInOrder, bool pairRawAndJpeg) {
  QSet<QString> present;
  if (pairRawAndJpeg)
    for (const QString& n : fileNamesInOrder) present.insert(NameKey(n));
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
      const QString twin = NameKey(ChangeFileExt(name, QStringLiteral(".jpg")));
      if (present.contains(twin)) skipped.insert(twin);
    }
    if (!skipped.contains(NameKey(name))) accepted.append(name);
  }
  if (!skipped.isEmpty())
    accepted.removeIf([&](const QString& a) { return skipped.contains(NameKey(a)); });
  return accepted;
}

QString FirstPictureToShow(const QString& path, const TAppSettings& settings) {
  if (path.isEmpty() || settings.OnlyUsePreviewImage || !settings.UseLoadCache) return {};
  const QFileInfo info(path);
  if (info.isFile()) {
    const bool scanned = !info.fileName().startsWith(QLatin1Char('.')) && IsSupportedExtension(ExtractFileExt(path));
    return scanned ? info.absoluteFilePath() : QString();
  }
  if (!info.isDir()) return {};
  // The picture the user left the folder at, when it is still there (the opener shows it).
  const QString last = settings.LastPictureOf(info.absoluteFilePath());
  if (!last.isEmpty() && QFileInfo(last).isFile() && IsSupportedExtension(ExtractFileExt(last))) return last;
  if (settings.IncludeSubfolders || settings.SortBy != sbName) return {};
  // As Browse lists and OpenPath names the folder, and as the collection sorts by name.
  const QString folder = info.absoluteFilePath();
  QStringList names;
  for (const TFolderEntry& e : ListFolder(folder, false)) names.append(e.Name);
  const QStringList accepted = AcceptedPictureNames(names, settings.TreatRawAndJpgAsSingleItem);
  if (accepted.isEmpty()) return {};
  const bool descending = settings.SortOrder == soDescending;
  const auto first = std::min_element(accepted.begin(), accepted.end(), [descending](const QString& a, const QString& b) {
    const int byName = NaturalCompare(a, b);
    return descending ? byName > 0 : byName < 0;
  });
  return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + *first;
}

QString TSideJpegFinder::Find(const QString& rawFile) {
  const QFileInfo raw(rawFile);
  const QString folder = raw.absolutePath();
  auto listing = fFolders.find(folder);
  if (listing == fFolders.end()) {
    QHash<QString, QString> byKey;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) byKey.insert(name.toLower(), name);
    listing = fFolders.insert(folder, byKey);
  }
  const QString twin = listing->value((raw.completeBaseName() + QStringLiteral(".jpg")).toLower());
  return twin.isEmpty() ? QString() : folder + QLatin1Char('/') + twin;
}

bool isCatalog(const QString& path) { return SameTextAscii(ExtractFileExt(path), u".lrcat"); }
