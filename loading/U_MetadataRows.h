#pragma once
// The rows the metadata dialog lists for a picture, by group: the file's general facts,
// its EXIF fields, its IPTC datasets and its XMP properties, as Exiv2 reads them.

#include "loading/U_ImageParams.h"
#include "loading/U_MetaEditRules.h"

#include <QList>
#include <QLocale>
#include <QString>

struct TMetaRow {
  TMetaType Type = TMetaType::General;
  int Field = -1;       // the EXIF field or the IPTC dataset of record 2; -1 for other rows
  int Occurrence = 0;   // which of the datasets with this number (IPTC keywords repeat)
  QString Name;
  QString Value;        // EXIF dates in the locale's format (see ExifDateToDisplay)
};

struct TMetadataListing {
  QList<TMetaRow> Rows;
  TImageParams Params;  // the metadata as read, for the dialog's later steps
  bool Writable = false;  // a JPEG, whose EXIF and IPTC values may be written
  bool IptcUtf8 = false;  // its IPTC datasets declare UTF-8 (else they are Latin-1)
};

// Reads the file's metadata; rows of groups the file has no data for are left out.
TMetadataListing ReadMetadataListing(const QString& path, const QLocale& locale);

// The group captions of the list.
QString MetaGroupName(TMetaType type);
