#pragma once
// The rate-filter wizard's selection: the photos of the whole collection (whatever the
// display filter shows) that pass its criteria, and what its last step does with them.

#include "collection/U_VelkTypes.h"

#include <QStringList>

class TVelkFileList;

// How many photos of the whole collection pass filter.
int CountSelected(const TVelkFileList& files, const TFilterVals& filter);
// The files of the photos that pass filter and still exist, in collection order.
QStringList SelectedPictures(const TVelkFileList& files, const TFilterVals& filter);
// The side JPEGs that the folder scan paired with entries (RAW files shown as one photo with
// their JPEG twin), in entry order; none for entries without one.
QStringList SideJpegsOf(const TVelkFileList& files, const QStringList& entries);
// Marks exactly the photos of entries for the upload; side JPEGs and files of no photo are
// passed over.
void MarkForUpload(TVelkFileList& files, const QStringList& entries);
