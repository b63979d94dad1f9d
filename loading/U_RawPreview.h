#pragma once
// Byte-level readers that reach the previews and metadata of camera RAW files without the
// general decoder: the Fuji RAF header, the box walk of Canon CR3 (ISO base media) files,
// and the section directory of Sigma X3F files, which neither LibRaw nor Exiv2 reads.
// Numbers are big-endian in RAF and CR3, little-endian in X3F. Every reader works on an open
// stream, reads only what it needs, and gives up (false) on anything that does not add up.

#include <QByteArray>
#include <QByteArrayList>
#include <QSize>
#include <QtGlobal>

class QIODevice;

// The caller positions the stream at 0. True with the embedded JPEG's offset and length when
// the header starts with "FUJIFILMCCD-RAW " and is complete; false otherwise.
bool FindRafJpeg(QIODevice* stream, quint32& offset, quint32& length);

// Walks boxes from the stream's current position, flat: the end of a parent box does not
// stop it. True when a box whose type equals one of names is found; the stream then stands
// at that box's payload, size is the whole box including its header (and headerLength, when
// asked for, the length of that header: 8, or 16 with a 64-bit size). A size below the
// header length ends the walk, so a damaged file cannot make it go backwards or loop.
bool FindBox(QIODevice& stream, const QByteArrayList& names, qint64& size,
             qint64* headerLength = nullptr);

// Where the two TIFF structures of a CR3 file's metadata lie: the payloads of CMT1 and CMT2
// inside the camera maker's uuid box in moov. CMT2 is looked for right after CMT1's payload.
struct TCr3MetadataBlocks {
  qint64 Cmt1Offset = -1;
  qint64 Cmt1Length = 0;
  qint64 Cmt2Offset = -1;  // -1 without a usable CMT2
  qint64 Cmt2Length = 0;
};
// True when CMT1 was found with a payload; the stream is read from position 0.
bool FindCr3Metadata(QIODevice& stream, TCr3MetadataBlocks& blocks);

// A JPEG stored in a CR3 file: the large preview (PRVW, in its own top-level uuid box) or
// the small thumbnail (THMB, in the maker's uuid box). The JPEG lies wholly inside the box
// and inside the stream, and starts with its SOI marker.
struct TCr3Jpeg {
  qint64 Offset = 0;
  qint64 Length = 0;
  QSize Size;  // as the box header states it
};
bool FindCr3Preview(QIODevice& stream, TCr3Jpeg& jpeg);
bool FindCr3Thumbnail(QIODevice& stream, TCr3Jpeg& jpeg);
// The full-size JPEG the camera stores as the first sample of the first track in moov
// (moov/trak/mdia/minf/stbl: the sample's length from stsz, its place from stco or co64).
// Size stays empty: only the JPEG's own header tells it.
bool FindCr3FullJpeg(QIODevice& stream, TCr3Jpeg& jpeg);

// True when the stream (at position 0) starts with an ISO base media "ftyp" box of a Canon
// raw file ("crx ").
bool IsCr3Stream(QIODevice& stream);

// The largest JPEG preview of a Sigma X3F file (an image section of the processed kind in
// JPEG format), lying wholly inside the stream and starting with its SOI marker, and the
// size of the raw image section when there is one (the sensor's size).
struct TX3fPreview {
  qint64 Offset = 0;
  qint64 Length = 0;
  QSize Size;     // as the section header states it
  QSize RawSize;  // empty without a raw section
};
// True when the stream is an X3F file ("FOVb") with such a preview; RawSize is filled
// whenever the directory can be read, also without a preview.
bool FindX3fPreview(QIODevice& stream, TX3fPreview& preview);
bool IsX3fStream(QIODevice& stream);

// The user type of the camera maker's metadata box in moov, in file order.
extern const uchar kCanonMetadataUuid[16];
// The user type of the top-level box that holds the large preview.
extern const uchar kCanonPreviewUuid[16];
