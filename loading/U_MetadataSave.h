#pragma once
// Writes the metadata dialog's edits into a JPEG: each edited EXIF value through the
// byte-level EXIF editor, the edited IPTC datasets into the IPTC resource alone (in the
// character set the block declares), and the XMP copies of the edited values in place in
// the packet (see U_XmpSync). All of it reaches the file in one atomic replacement, so a
// failure at any step leaves the file as it was.

#include "loading/U_IptcBlock.h"

#include <QList>
#include <QString>

// A new text for an EXIF field of the list (dates as EXIF writes them: "YYYY:MM:DD HH:MM:SS";
// offsets "+02:00").
struct TExifTextEdit {
  int Field = -1;
  QString Text;
};

struct TMetadataChanges {
  QList<TExifTextEdit> Exif;
  QList<TIptcTextEdit> Iptc;
  bool IsEmpty() const { return Exif.isEmpty() && Iptc.isEmpty(); }
};

// The JPEG in memory with the changes made; false with error (and jpeg unchanged) when
// one of them cannot be made.
bool ApplyMetadataChanges(QByteArray& jpeg, const TMetadataChanges& changes, QString* error);
// Reads the file, makes the changes and replaces it keeping its owner, mode and attributes.
bool SaveMetadataChanges(const QString& path, const TMetadataChanges& changes, QString* error);
