#pragma once
// Proof that a write into a picture file changed only what it meant to: the JPEG's
// segments and compressed data compared byte for byte, its EXIF block compared outside the
// places allowed to change, and everything exiftool and exiv2 read compared before and
// after. The TIFF reading here is the tests' own, independent of the program's editor.

#include "loading/U_JpegMetaEditor.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <limits>
#include <optional>
#include <ostream>

// Messages of failed checks show texts as texts.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

// One JPEG segment before the picture data: its marker and all its bytes, from the marker
// on (fill bytes before it excluded).
struct TJpegSegmentBytes {
  uchar Marker = 0;
  qsizetype Offset = 0;
  QByteArray Bytes;
  bool IsExif() const;
};

// The segments between SOI and the start of scan; empty when the walk fails.
QList<TJpegSegmentBytes> JpegSegments(const QByteArray& jpeg);
// Everything from the start-of-scan marker on: the compressed picture.
QByteArray CompressedData(const QByteArray& jpeg);
// The TIFF block of the first APP1 Exif segment; empty when there is none.
QByteArray ExifTiffBlock(const QByteArray& jpeg);

// Empty when after has the same segments as before, in the same order and byte for byte,
// and the same compressed data, leaving out the EXIF segment (which either may lack);
// else what differs.
// iptcMayChange leaves out the Photoshop APP13 segment that holds the IPTC datasets.
QString DiffOutsideExif(const QByteArray& before, const QByteArray& after, bool xmpMayChange = false,
                        bool iptcMayChange = false);

struct TByteRange {
  qsizetype Begin = 0;
  qsizetype End = 0;  // exclusive
};
constexpr qsizetype kToTheEnd = std::numeric_limits<qsizetype>::max();

// Where a directory of a TIFF block lies; -1 when it is absent or cannot be read.
qsizetype TiffDirOffset(const QByteArray& tiff, TExifDir dir);
// The 12 bytes of a tag's entry.
std::optional<TByteRange> TiffEntryRange(const QByteArray& tiff, TExifDir dir, quint16 tag);
// The place of a tag's value outside its entry (values of more than four bytes).
std::optional<TByteRange> TiffValueRange(const QByteArray& tiff, TExifDir dir, quint16 tag);
// True when the directory's tags ascend, as TIFF wants them (also when it is absent).
bool TiffTagsInOrder(const QByteArray& tiff, TExifDir dir);
// Where an edit may start writing new bytes: the block's end, or the start of the
// directory that ends it (such a directory may be replaced where it is).
qsizetype TiffTailStart(const QByteArray& tiff);
// Empty when before and after hold the same bytes everywhere outside allowed (a byte only
// one of them has counts as different); else the first difference.
QString DiffOutside(const QByteArray& before, const QByteArray& after,
                    const QList<TByteRange>& allowed);

// What exiftool reads from a file, by "Group:Tag" (exiftool -j -a -u -G1:4: every group,
// unknown tags and maker notes). A tag found twice in one group gets "#2" for the second
// ("IFD0:XResolution#2"), and so on.
using TExifToolValues = QMap<QString, QJsonValue>;
bool HaveExifTool();
// How exiftool names an EXIF orientation (1 to 8).
const char* OrientationName(int orientation);
// One map for each file, in order; empty maps when exiftool fails.
QList<TExifToolValues> ExifToolValues(const QStringList& files);
// The keys added, removed or changed, leaving out those of the file system (name, folder,
// size, times, permissions).
QStringList ChangedKeys(const TExifToolValues& before, const TExifToolValues& after);
// The texts of exiftool's warnings.
QStringList ExifToolWarnings(const TExifToolValues& values);

struct TExiv2Report {
  int ExitCode = -1;
  QString Errors;  // what exiv2 printed to standard error
};
bool HaveExiv2();
// exiv2 -pa on the file.
TExiv2Report Exiv2Report(const QString& file);

// One edited version of a JPEG and what it may differ in from the original.
struct TProofStep {
  QString Name;
  QByteArray Jpeg;
  // exiftool keys and the values they must have; an undefined value: the key is absent.
  QMap<QString, QJsonValue> Expected;
  // Further keys that may change.
  QStringList MayChange;
  // Places in the EXIF TIFF block that may change (not checked when the original has no
  // EXIF segment: the whole segment is new then).
  QList<TByteRange> TiffRanges;
  // The XMP segment may differ too (a rating rewrites the packet in its segment); what it
  // holds is still checked through exiftool's keys.
  bool XmpMayChange = false;
  // Warnings exiftool may give newly: those the intended change brings with it.
  QStringList AllowedWarnings = {};
  // The Photoshop APP13 segment may differ too (an IPTC edit rebuilds its IPTC resource).
  bool IptcMayChange = false;
};

// Writes the original and every step into folder, reads them all with exiftool and
// exiv2, and returns what breaks the proof for each step: a key changed that should not
// have, an expected value missing, a warning or error neither tool gave for the original,
// a segment other than the EXIF one or the compressed picture changed, a byte of the EXIF
// block changed outside the allowed places, a directory's tags out of order that were not. Empty when every step keeps to its promise.
QStringList ProveJpegEdits(const QString& folder, const QByteArray& original,
                           const QList<TProofStep>& steps);

// --- IPTC and XMP built into a JPEG

// One IPTC dataset: its tag, its two-byte length and its value.
QByteArray IptcDataSet(int record, int number, const QByteArray& value);
// The JPEG with, unless iptc is empty, a Photoshop segment holding the IPTC block (with
// digest, also the digest of the block as Photoshop keeps it, current) and, unless packet
// is empty, an XMP segment holding it; both go right after the EXIF segment, or after SOI.
QByteArray JpegWithIptcAndXmp(const QByteArray& jpeg, const QByteArray& iptc, const QByteArray& packet,
                              bool digest);
// An XMP packet as programs write them into JPEGs: the descriptions inside x:xmpmeta and
// rdf:RDF (which declare the prefixes rdf, dc, xmp, photoshop and exif), padding, trailer.
QByteArray XmpPacket(const QByteArray& descriptions, int padding = 200);
// The packet of the JPEG's XMP segment; empty when it has none.
QByteArray JpegXmpPacket(const QByteArray& jpeg);

// What exiftool's MWG module reads from the file: "Description", "Keywords",
// "DateTimeOriginal", ... (exiftool -j -use MWG -MWG:all).
QMap<QString, QJsonValue> MwgValues(const QString& file);
// The bytes exiv2 reads for one key (exiv2 -K key -Pv), without the line's end.
QByteArray Exiv2RawValue(const QString& file, const QString& key);
