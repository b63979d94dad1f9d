#pragma once
// Our own byte-level editor of a JPEG's EXIF block, for every write of a picture's
// metadata: it changes a tag's value where it is stored, appends what does not fit there,
// and moves no byte of the file it does not mean to change. Exiv2 re-serialises every
// block it writes, which broke maker-note offsets and dropped tags of real camera files,
// so it only reads.
//
// A tag that does not fit where it was, and a directory that gains or loses an entry, are
// written past the end of the TIFF structure and their pointer is turned to the new place;
// the old bytes stay where they were, so every offset into them (maker notes count from
// the TIFF header too) keeps its meaning. Every failure leaves the data as it was.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

// The directories a tag can be edited in: IFD0, the Exif sub-IFD (pointer 0x8769) and
// the GPS IFD (pointer 0x8825).
enum class TExifDir { Ifd0, Exif, Gps };

// TIFF field types.
enum TTiffType : quint16 {
  ttByte = 1, ttAscii = 2, ttShort = 3, ttLong = 4, ttRational = 5, ttSByte = 6,
  ttUndefined = 7, ttSShort = 8, ttSLong = 9, ttSRational = 10, ttFloat = 11, ttDouble = 12,
  ttIfd = 13
};

// What one edit asks for; defined where the edits are made.
struct TExifEditRequest;

// A stretch of the JPEG data.
struct TJpegRange {
  qsizetype Offset = 0;
  qsizetype Size = 0;
};

class TJpegMetaEditor {
 public:
  explicit TJpegMetaEditor(QByteArray jpeg);

  // A JPEG whose segments up to the picture data and whose EXIF block (when it has one)
  // can be read; when false, LastError says why and every edit fails.
  bool Valid() const { return fValid; }
  bool HasExif() const { return fExif.Size > 0 || !fSegment.isEmpty(); }
  // The EXIF segment in Data(), marker included; without one, where one would be inserted
  // (size 0). Nothing when the data is not valid.
  TJpegRange ExifSegment() const { return {fExif.Offset, fEdited ? fSegment.size() : fExif.Size}; }
  // The data with every edit made. Edits change the EXIF segment alone; the whole file is
  // put together only here, once, however many edits came before.
  const QByteArray& Data() const;

  // For a caller that writes the file in pieces rather than as one copy: the place of the
  // EXIF segment in the data given to the constructor (size 0: where a new one goes) as long
  // as Data() was not asked, and the segment that goes there (empty without EXIF).
  TJpegRange SourceExifSegment() const { return fExif; }
  QByteArray ExifSegmentBytes() const;
  // Why the last operation failed; empty after a success.
  QString LastError() const { return fLastError; }

  // The first value of an integer tag (BYTE, SHORT, LONG and their signed forms); none
  // when the tag, its directory or the EXIF block is absent, or the tag is not an integer.
  std::optional<qint64> IntegerTag(TExifDir dir, quint16 tag) const;

  // An integer tag keeps its stored type when the value fits it, else becomes SHORT or
  // LONG; a new tag is SHORT when the value fits 16 bits, else LONG.
  bool SetIntegerTag(TExifDir dir, quint16 tag, quint32 value);
  // An ASCII tag holding text and its terminating NUL.
  bool SetAsciiTag(TExifDir dir, quint16 tag, const QByteArray& text);
  // Puts exactly this entry in place of the tag's, or adds it. value holds the count
  // elements of type, each in big-endian order (a RATIONAL is two 32-bit numbers); they
  // are stored in the EXIF block's own byte order. A JPEG without EXIF gets a new segment.
  bool SetTag(TExifDir dir, quint16 tag, quint16 type, quint32 count, const QByteArray& value);
  // Removing an absent tag, or from a JPEG without EXIF, succeeds without a change.
  bool RemoveTag(TExifDir dir, quint16 tag);

  // The most data an APP1 segment can carry (its length field counts itself too).
  static constexpr qsizetype kMaxSegmentData = 65533;

 private:
  bool Scan();
  bool Edit(TExifDir dir, quint16 tag, const TExifEditRequest& request);
  bool Fail(const QString& error);
  QByteArray CurrentTiff() const;  // the TIFF block with the edits so far; empty without EXIF

  mutable QByteArray fData;  // the data given; with the edits once Data() was asked
  bool fValid = false;
  mutable TJpegRange fExif;  // the EXIF segment's place in fData
  bool fEdited = false;      // fSegment replaces the segment at fExif
  mutable bool fAssembled = true;
  QByteArray fSegment;
  QString fScanError;
  QString fLastError;
};
