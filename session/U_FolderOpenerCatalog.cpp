/*
 * Fills the collection from a Lightroom catalog in its own row order, giving each row with a
 * supported extension an item that carries the catalog's rating, and RAW rows a side JPEG found by
 * TSideJpegFinder. A catalog that fails to open shows its error only with showErrors.
 */
#include "session/U_FolderOpener.h"

#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "Common/U_UserInterface.h"
#include "collection/U_LightroomCatalog.h"
#include "collection/U_VelkFileList.h"

bool TFolderOpener::BrowseCatalog(const QString& catalogFile, bool showErrors) {
  QString error;
  // On failure Open leaves its reason in error, which the message shows.
  const std::unique_ptr<TLightroomCatalog> catalog = TLightroomCatalog::Open(catalogFile, &error);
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
  // Returns true once the catalog opened, even with no picture added; TakeOpened then shows the
  // empty state.
  TakeOpened(catalogFile);
  return true;
}
