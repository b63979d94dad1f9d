/*
 * Walks every item of the collection by index, whatever the display filter shows, to count or list
 * the photos that pass the wizard's filter, to find the side JPEGs of chosen entries and to set
 * the upload flags.
 */
#include "collection/U_RateSelection.h"

#include "collection/U_VelkFileItem.h"
#include "collection/U_VelkFileList.h"

#include <QFileInfo>

int CountSelected(const TVelkFileList& files, const TFilterVals& filter) {
  int count = 0;
  for (int32_t i = 0; i < files.Count(); ++i)
    if (PassesFilter(*files.GetItem(i), filter)) ++count;
  return count;
}

QStringList SelectedPictures(const TVelkFileList& files, const TFilterVals& filter) {
  QStringList out;
  for (int32_t i = 0; i < files.Count(); ++i) {
    const TVelkFileItem& item = *files.GetItem(i);
    if (PassesFilter(item, filter) && QFileInfo::exists(item.Filename())) out << item.Filename();
  }
  return out;
}

QStringList SideJpegsOf(const TVelkFileList& files, const QStringList& entries) {
  QStringList out;
  for (const QString& entry : entries) {
    const TVelkFileItem* item = files.FindByFilename(entry, false);
    // The contains check keeps a side JPEG that is itself one of the entries from being listed a
    // second time.
    if (item && item->HasSideJpeg() && QFileInfo::exists(item->SideJpeg()) && !entries.contains(item->SideJpeg()))
      out << item->SideJpeg();
  }
  return out;
}

void MarkForUpload(TVelkFileList& files, const QStringList& entries) {
  // Every flag is cleared first, so afterwards only items found for an entry are marked; an entry
  // that matches no item marks nothing.
  for (int32_t i = 0; i < files.Count(); ++i) files.GetItem(i)->SetUpload(false);
  for (const QString& entry : entries)
    if (TVelkFileItem* item = files.FindByFilename(entry, false)) item->SetUpload(true);
}
