#pragma once
// Generated picture files for decoder tests: JPEGs with EXIF blocks, TIFF structures,
// ISO base media boxes and test patterns whose orientation can be told apart.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// A picture with four differently coloured quadrants and a white mark near the top-left
// corner, so that every mirror and rotation gives a different picture.
QImage OrientationPattern(int width, int height);
// Noise-free gradient picture of the given size.
QImage GradientPattern(int width, int height);

QByteArray EncodeJpeg(const QImage& image, int quality = 92, bool progressive = false);
QByteArray EncodePng(const QImage& image);

// A TIFF structure (byte-order mark, first directory offset, directories), as EXIF blocks
// and the CR3 metadata boxes hold them.
class TTiffBuilder {
 public:
  enum TDirectory { Ifd0 = 0, ExifIfd = 1, GpsIfd = 2, InteropIfd = 3 };
  explicit TTiffBuilder(bool littleEndian = true) : fLittle(littleEndian) {}

  TTiffBuilder& Ascii(TDirectory dir, quint16 tag, const QByteArray& text);
  TTiffBuilder& Short(TDirectory dir, quint16 tag, quint16 value);
  TTiffBuilder& Long(TDirectory dir, quint16 tag, quint32 value);
  TTiffBuilder& Rational(TDirectory dir, quint16 tag, quint32 numerator, quint32 denominator);
  TTiffBuilder& Rationals(TDirectory dir, quint16 tag, const QList<QPair<quint32, quint32>>& values);
  TTiffBuilder& SRational(TDirectory dir, quint16 tag, qint32 numerator, qint32 denominator);
  TTiffBuilder& Undefined(TDirectory dir, quint16 tag, const QByteArray& bytes);
  // Any numeric type: each element written in the type's width (a RATIONAL takes two).
  TTiffBuilder& Numbers(TDirectory dir, quint16 tag, quint16 type, const QList<quint32>& elements);
  // Puts a JPEG thumbnail into IFD1.
  TTiffBuilder& Thumbnail(const QByteArray& jpeg);

  QByteArray Build() const;

 private:
  struct TEntry {
    quint16 Tag;
    quint16 Type;
    quint32 Count;
    QByteArray Data;  // already in the builder's byte order
  };
  TTiffBuilder& Add(TDirectory dir, quint16 tag, quint16 type, quint32 count, const QByteArray& data);
  QByteArray U16(quint32 v) const;
  QByteArray U32(quint32 v) const;

  bool fLittle;
  QList<TEntry> fDirs[4];
  QByteArray fThumbnail;
};

// A DNG as cameras write one: a single CFA picture of size, 16 bits a sample, in square tiles
// of chunk pixels (or strips of chunk rows), uncompressed (compression 1) or lossless JPEG
// (7). Its chunks are announced one after the other from dataAt on, each as large as an
// uncompressed one; the file holds the directory, zeros up to dataAt, then data (as much of
// the chunks as the test puts there).
QByteArray DngFile(QSize size, int chunk, quint16 compression, bool strips, quint32 dataAt,
                   const QByteArray& data = {});
// The uncompressed tiles of such a DNG: a gradient, tile after tile.
QByteArray DngTiles(QSize size, int chunk);

// Inserts an APP1 EXIF segment holding tiff right after the JPEG's SOI marker.
QByteArray WithExif(const QByteArray& jpeg, const QByteArray& tiff);

// An ISO base media box: 32-bit size, type, payload.
QByteArray Box(const char type[4], const QByteArray& payload);
QByteArray BigEndian32(quint32 v);
QByteArray BigEndian16(quint16 v);

// A CMYK JPEG with an Adobe marker, every row the given bytes (four a pixel, inks inverted).
QByteArray EncodeCmykJpeg(int width, int height, const QByteArray& row);

// A real CR3 file given its full-size JPEG: the JPEG goes into an mdat box appended at the
// end, and the first track's tables (its first stsz entry and first co64 or stco entry) are
// rewritten in place to point at it. The tables are found by their names in the bytes, not
// by the reader under test. Empty when the file has no such tables or its stsz box has no
// room for a table entry.
QByteArray WithCr3FullJpeg(const QByteArray& cr3, const QByteArray& jpeg);
