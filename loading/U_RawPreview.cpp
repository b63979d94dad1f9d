#include "loading/U_RawPreview.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <limits>

const uchar kCanonMetadataUuid[16] = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                      0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};
const uchar kCanonPreviewUuid[16] = {0xEA, 0xF4, 0x2B, 0x5E, 0x1C, 0x98, 0x4B, 0x88,
                                     0xB9, 0xFB, 0xB7, 0xDC, 0x40, 0x6E, 0x4D, 0x16};

namespace {

bool ReadExact(QIODevice& s, void* buffer, qint64 n) { return s.read(static_cast<char*>(buffer), n) == n; }

bool Skip(QIODevice& s, qint64 n) { return s.seek(s.pos() + n); }

quint32 Be32(const uchar* p) {
  return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

quint16 Be16(const uchar* p) { return quint16(p[0] << 8 | p[1]); }

// The JPEG behind a PRVW or THMB box header: its payload starts with 16 bytes of fields
// (the size of the picture at sizeAt, the JPEG's length at lengthAt), then the JPEG.
bool ReadCanonJpegBox(QIODevice& s, qint64 boxSize, qint64 headerLength, int sizeAt,
                      int lengthAt, TCr3Jpeg& jpeg) {
  uchar head[18];
  const qint64 payload = s.pos();
  const qint64 payloadLength = boxSize - headerLength;
  if (payloadLength < 18 || !ReadExact(s, head, 18)) return false;
  if (head[16] != 0xFF || head[17] != 0xD8) return false;
  const qint64 declared = Be32(head + lengthAt);
  const qint64 room = qMin(payloadLength - 16, s.size() - (payload + 16));
  if (declared < 4 || declared > room) return false;
  jpeg.Offset = payload + 16;
  jpeg.Length = declared;
  jpeg.Size = QSize(Be16(head + sizeAt), Be16(head + sizeAt + 2));
  return true;
}

// Positions the stream at the payload of the first box of moov's maker uuid box, the way
// the metadata reader gets there: moov, then the first uuid box inside it, whose user type
// must be the maker's. Only that first uuid box is looked at.
bool EnterCanonMetadataBox(QIODevice& s, qint64* end) {
  qint64 size = 0, header = 0;
  if (!s.seek(0) || !FindBox(s, {"moov"}, size)) return false;
  if (!FindBox(s, {"uuid"}, size, &header)) return false;
  const qint64 boxStart = s.pos() - header;
  uchar type[16];
  // Read in pieces of 4, 2, 2 and 8 bytes: the four fields of a UUID.
  if (!ReadExact(s, type, 4) || !ReadExact(s, type + 4, 2) || !ReadExact(s, type + 6, 2) ||
      !ReadExact(s, type + 8, 8))
    return false;
  if (std::memcmp(type, kCanonMetadataUuid, 16) != 0) return false;
  if (end) *end = size > s.size() - boxStart ? s.size() : boxStart + size;
  return true;
}

}  // namespace

bool FindRafJpeg(QIODevice* stream, quint32& offset, quint32& length) {
  if (!stream) return false;
  static const char kMagic[16] = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M',
                                  'C', 'C', 'D', '-', 'R', 'A', 'W', ' '};
  uchar buffer[16];
  if (!ReadExact(*stream, buffer, 16) || std::memcmp(buffer, kMagic, 16) != 0) return false;
  uchar skipped[32];
  if (!ReadExact(*stream, buffer, 4)) return false;  // format version
  if (!ReadExact(*stream, skipped, 8) || !ReadExact(*stream, skipped, 32)) return false;
  if (!ReadExact(*stream, buffer, 4)) return false;  // camera version
  if (!ReadExact(*stream, skipped, 20)) return false;
  if (!ReadExact(*stream, buffer, 8)) return false;
  offset = Be32(buffer);
  length = Be32(buffer + 4);
  return true;
}

bool FindBox(QIODevice& stream, const QByteArrayList& names, qint64& size,
             qint64* headerLength) {
  const qint64 streamSize = stream.size();
  while (stream.pos() < streamSize) {
    const qint64 boxStart = stream.pos();
    uchar head[8];
    if (!ReadExact(stream, head, 8)) return false;
    quint64 boxSize = Be32(head);
    qint64 header = 8;
    if (boxSize == 1) {
      uchar large[8];
      if (!ReadExact(stream, large, 8)) return false;
      boxSize = quint64(Be32(large)) << 32 | Be32(large + 4);
      header = 16;
    } else if (boxSize == 0) {
      boxSize = quint64(streamSize - boxStart);
    }
    if (boxSize < quint64(header)) return false;
    // A box reaching past the end cannot be skipped; it may still be the one looked for.
    const bool fits = boxSize <= quint64(streamSize - boxStart);
    const QByteArray name(reinterpret_cast<const char*>(head + 4), 4);
    if (names.contains(name)) {
      constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
      size = boxSize > kMax ? qint64(kMax) : qint64(boxSize);
      if (headerLength) *headerLength = header;
      return true;
    }
    if (!fits || !stream.seek(boxStart + qint64(boxSize))) return false;
  }
  return false;
}

bool FindCr3Metadata(QIODevice& stream, TCr3MetadataBlocks& blocks) {
  blocks = TCr3MetadataBlocks();
  if (!EnterCanonMetadataBox(stream, nullptr)) return false;
  qint64 size = 0, header = 0;
  if (!FindBox(stream, {"CMT1"}, size, &header) || size <= 8) return false;
  const qint64 payload = stream.pos();
  const qint64 length = size - header;
  if (length <= 0 || length > stream.size() - payload) return false;
  blocks.Cmt1Offset = payload;
  blocks.Cmt1Length = length;
  if (stream.seek(payload + length) && FindBox(stream, {"CMT2"}, size, &header) && size > 8) {
    const qint64 payload2 = stream.pos();
    const qint64 length2 = size - header;
    if (length2 > 0 && length2 <= stream.size() - payload2) {
      blocks.Cmt2Offset = payload2;
      blocks.Cmt2Length = length2;
    }
  }
  return true;
}

bool FindCr3Thumbnail(QIODevice& stream, TCr3Jpeg& jpeg) {
  qint64 end = 0, size = 0, header = 0;
  if (!EnterCanonMetadataBox(stream, &end)) return false;
  if (!FindBox(stream, {"THMB"}, size, &header) || stream.pos() > end) return false;
  // THMB: version and flags, width, height, JPEG length, two unknown words.
  return ReadCanonJpegBox(stream, size, header, 4, 8, jpeg);
}

bool FindCr3Preview(QIODevice& stream, TCr3Jpeg& jpeg) {
  if (!stream.seek(0)) return false;
  qint64 size = 0, header = 0;
  while (FindBox(stream, {"uuid"}, size, &header)) {
    const qint64 boxStart = stream.pos() - header;
    uchar type[16];
    if (!ReadExact(stream, type, 16)) return false;
    if (std::memcmp(type, kCanonPreviewUuid, 16) == 0) {
      // Eight bytes of fields precede the PRVW box.
      qint64 prvwSize = 0, prvwHeader = 0;
      if (!Skip(stream, 8) || !FindBox(stream, {"PRVW"}, prvwSize, &prvwHeader)) return false;
      const qint64 boxEnd = size > stream.size() - boxStart ? stream.size() : boxStart + size;
      if (prvwSize > boxEnd - (stream.pos() - prvwHeader)) return false;
      // PRVW: two unknown fields, width, height, an unknown word, JPEG length.
      return ReadCanonJpegBox(stream, prvwSize, prvwHeader, 6, 12, jpeg);
    }
    if (size > stream.size() - boxStart || !stream.seek(boxStart + size)) return false;
  }
  return false;
}

namespace {

// Enters the first box named name that starts before end, a child of the box ending there;
// end becomes the child's end (cut to the parent's end when the child claims more).
bool EnterChild(QIODevice& s, const char* name, qint64& end) {
  qint64 size = 0, header = 0;
  if (s.pos() >= end || !FindBox(s, {QByteArray(name)}, size, &header)) return false;
  const qint64 start = s.pos() - header;
  if (start >= end) return false;
  end = qMin(end, size > end - start ? end : start + size);
  return s.pos() <= end;
}

// The payload of a full box (version and flags first) as far as it lies inside the file.
QByteArray ReadFullBox(QIODevice& s, qint64 size, qint64 header, qint64 bound) {
  const qint64 length = qMin(size - header, bound - s.pos());
  // Only the first entries are read: the tables' heads are all that is needed.
  return length > 0 ? s.read(qMin<qint64>(length, 64)) : QByteArray();
}

}  // namespace

bool FindCr3FullJpeg(QIODevice& stream, TCr3Jpeg& jpeg) {
  jpeg = TCr3Jpeg();
  const qint64 fileSize = stream.size();
  qint64 end = fileSize;
  if (!stream.seek(0)) return false;
  for (const char* name : {"moov", "trak", "mdia", "minf", "stbl"})
    if (!EnterChild(stream, name, end)) return false;
  qint64 sampleSize = -1, chunkOffset = -1;
  qint64 size = 0, header = 0;
  while (stream.pos() < end && (sampleSize < 0 || chunkOffset < 0) &&
         FindBox(stream, {"stsz", "stco", "co64"}, size, &header)) {
    const qint64 boxStart = stream.pos() - header;
    if (boxStart >= end || size > end - boxStart) return false;
    const qint64 payload = stream.pos();
    QByteArray type;
    if (!stream.seek(boxStart + 4) || (type = stream.read(4)).size() != 4 || !stream.seek(payload)) return false;
    const QByteArray body = ReadFullBox(stream, size, header, end);
    const auto* b = reinterpret_cast<const uchar*>(body.constData());
    if (type == "stsz") {
      // Version and flags, a size shared by every sample (0: a table follows), the count.
      if (body.size() < 12 || Be32(b + 8) == 0) return false;
      if (Be32(b + 4) != 0) {
        sampleSize = Be32(b + 4);
      } else {
        if (body.size() < 16) return false;
        sampleSize = Be32(b + 12);
      }
    } else {
      // Version and flags, the count, then the offsets: 32 bits in stco, 64 in co64.
      const bool wide = type == "co64";
      if (body.size() < (wide ? 16 : 12) || Be32(b + 4) == 0) return false;
      const quint64 offset = wide ? quint64(Be32(b + 8)) << 32 | Be32(b + 12) : Be32(b + 8);
      if (offset >= quint64(fileSize)) return false;
      chunkOffset = qint64(offset);
    }
    if (!stream.seek(boxStart + size)) return false;
  }
  if (sampleSize < 4 || chunkOffset < 0 || sampleSize > fileSize - chunkOffset) return false;
  uchar soi[2];
  if (!stream.seek(chunkOffset) || !ReadExact(stream, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8)
    return false;
  jpeg.Offset = chunkOffset;
  jpeg.Length = sampleSize;
  return true;
}

bool IsCr3Stream(QIODevice& stream) {
  uchar head[12];
  return stream.seek(0) && ReadExact(stream, head, 12) && std::memcmp(head + 4, "ftyp", 4) == 0 &&
         std::memcmp(head + 8, "crx ", 4) == 0;
}

// --- Sigma X3F

namespace {

// The file ends with the offset of its section directory ("SECd", version, entry count,
// then entries of offset, length and type); an image section ("SECi", version, kind,
// format, columns, rows, row size) holds its data right after that 28-byte header.
constexpr int kX3fMaxSections = 1000;
constexpr quint32 kX3fPreviewKind = 2;
constexpr quint32 kX3fRawKind = 3;
constexpr quint32 kX3fJpegFormat = 18;

bool ReadLe32(QIODevice& stream, qint64 at, quint32& value) {
  uchar b[4];
  if (!stream.seek(at) || stream.read(reinterpret_cast<char*>(b), 4) != 4) return false;
  value = quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
  return true;
}

bool HasTag(QIODevice& stream, qint64 at, const char* tag) {
  char b[4];
  return stream.seek(at) && stream.read(b, 4) == 4 && std::memcmp(b, tag, 4) == 0;
}

}  // namespace

bool IsX3fStream(QIODevice& stream) { return HasTag(stream, 0, "FOVb"); }

bool FindX3fPreview(QIODevice& stream, TX3fPreview& preview) {
  preview = TX3fPreview();
  const qint64 size = stream.size();
  quint32 directory = 0, count = 0;
  if (size < 16 || !IsX3fStream(stream) || !ReadLe32(stream, size - 4, directory)) return false;
  if (qint64(directory) + 12 > size || !HasTag(stream, directory, "SECd") || !ReadLe32(stream, directory + 8, count))
    return false;
  if (count > kX3fMaxSections || qint64(directory) + 12 + 12 * qint64(count) > size) return false;
  bool found = false;
  for (quint32 i = 0; i < count; ++i) {
    const qint64 entry = qint64(directory) + 12 + 12 * qint64(i);
    quint32 offset = 0, length = 0;
    if (!ReadLe32(stream, entry, offset) || !ReadLe32(stream, entry + 4, length)) return found;
    if (!HasTag(stream, entry + 8, "IMAG") && !HasTag(stream, entry + 8, "IMA2")) continue;
    if (length < 28 || qint64(offset) + length > size || !HasTag(stream, offset, "SECi")) continue;
    quint32 kind = 0, format = 0, columns = 0, rows = 0;
    if (!ReadLe32(stream, offset + 8, kind) || !ReadLe32(stream, offset + 12, format) ||
        !ReadLe32(stream, offset + 16, columns) || !ReadLe32(stream, offset + 20, rows))
      continue;
    const QSize stated(int(std::min<quint32>(columns, 65535)), int(std::min<quint32>(rows, 65535)));
    if (kind == kX3fRawKind) preview.RawSize = stated;
    if (kind != kX3fPreviewKind || format != kX3fJpegFormat || length <= 28) continue;
    char soi[2];
    if (!stream.seek(offset + 28) || stream.read(soi, 2) != 2 || uchar(soi[0]) != 0xFF || uchar(soi[1]) != 0xD8)
      continue;
    if (found && qint64(stated.width()) * stated.height() <= qint64(preview.Size.width()) * preview.Size.height())
      continue;
    preview.Offset = qint64(offset) + 28;
    preview.Length = qint64(length) - 28;
    preview.Size = stated;
    found = true;
  }
  return found;
}
