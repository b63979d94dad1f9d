#pragma once
// After the capture date was edited in EXIF, the XMP creation date is set to match it, so
// that programs reading XMP first do not show the old date. Only a creation date of exactly
// 19 characters (no zone, no fraction) is changed: it is replaced in place, with the same
// length, so the packet and the file around it keep every other byte.

#include <QByteArray>
#include <QString>

struct TXmpDateCorrection {
  bool Valid = false;  // the packet has an xmp:CreateDate element of 19 characters
  QString Old;         // its text
  QString New;         // the EXIF date as XMP writes it; empty when there is none
  // Whether the file needs the replacement.
  bool Needed() const { return Valid && !New.isEmpty() && Old != New; }
};

// packet is the XMP packet; exifDateTimeOriginal the EXIF text "YYYY:MM:DD HH:MM:SS".
TXmpDateCorrection XmpCreateDateCorrection(const QByteArray& packet, const QString& exifDateTimeOriginal);

// The EXIF date-time text as a date-time; invalid when it is not one.
class QDateTime;
QDateTime ParseExifDateTime(const QString& text);
