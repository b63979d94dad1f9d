/*
 * Fills the collection from a Lightroom catalog and finds the JPEG twins of RAW files.
 * BrowseCatalog opens the catalog, adds each file with a supported extension in catalog order with
 * its catalog rating, and asks one TSideJpegFinder for each RAW file's twin, so each folder is
 * listed once.
 */
#include "collection/U_FolderOpener.h"

#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "Common/U_UserInterface.h"
#include "collection/U_LightroomCatalog.h"
#include "collection/U_VelkFileList.h"

#include <QDir>
#include <QFileInfo>

bool TFolderOpener::BrowseCatalog(const QString& catalogFile, bool showErrors) {
  QString error;
  const std::unique_ptr<TLightroomCatalog> catalog = TLightroomCatalog::Open(catalogFile, &error);
  // On failure nothing is added or shown, and the message comes from Open.
  if (!catalog) {
    if (showErrors)
      fUI.MessageBox(QStringLiteral("Error opening catalog: ") + error, ApplicationTitle(),
                     TMsgIcon::Warning);
    return false;
  }
  // Catalog pictures keep the catalog's order: no sort, no pairing, no precacher.
  TSideJpegFinder sideJpegs;
  for (const auto& row : catalog->Files()) {
    const QString name = row->GetFullName();
    if (!IsSupportedExtension(ExtractFileExt(name))) continue;
    TVelkFileItem* item = fFiles.Add();
    item->SetFilename(name);
    item->SetLocalRating(row->Rating());
    if (IsRawExtension(ExtractFileExt(name))) item->SetSideJpeg(sideJpegs.Find(name));
  }
  if (fFiles.Count() == 0) {
    fView.ShowNoFiles();
  } else {
    fView.HideInformationLabel();
    fFiles.Init(catalogFile);
  }
  fView.ShowFolderPath(catalogFile);
  FCurrentFolder = catalogFile;
  return true;
}

QString TSideJpegFinder::Find(const QString& rawFile) {
  const QFileInfo raw(rawFile);
  const QString folder = raw.absolutePath();
  auto listing = fFolders.find(folder);
  if (listing == fFolders.end()) {
    QHash<QString, QString> byKey;
    // Names are keyed in lower case, so "IMG_1.JPG" answers a look-up of "img_1.jpg"; hidden files
    // are listed too.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) byKey.insert(name.toLower(), name);
    listing = fFolders.insert(folder, byKey);
  }
  // completeBaseName drops only the last suffix, so "a.b.CR2" looks up "a.b.jpg".
  const QString twin = listing->value((raw.completeBaseName() + QStringLiteral(".jpg")).toLower());
  return twin.isEmpty() ? QString() : folder + QLatin1Char('/') + twin;
}

// The extension is compared ignoring ASCII case, so ".LRCAT" counts.
bool isCatalog(const QString& path) { return SameTextAscii(ExtractFileExt(path), u".lrcat"); }
