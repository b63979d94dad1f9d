#include "loading/U_JpegMetaEditor.h"

#include <QList>
#include <algorithm>
#include <cstring>

// A removal, an integer whose type follows the stored one, or an exact entry with its
// elements in big-endian order.
struct TExifEditRequest {
  bool Remove = false;
  bool Integer = false;
  quint32 IntegerValue = 0;
  quint16 Type = 0;
  quint32 Count = 0;
  QByteArray BigEndian;
};

namespace {

using TRequest = TExifEditRequest;

constexpr quint16 kExifPointer = 0x8769;
constexpr quint16 kGpsPointer = 0x8825;
constexpr quint16 kInteropPointer = 0xA005;
constexpr quint16 kThumbnailOffset = 0x0201;
constexpr quint16 kThumbnailLength = 0x0202;
constexpr qsizetype kExifHeaderSize = 6;  // "Exif\0\0"
constexpr qint64 kMaxTiff = TJpegMetaEditor::kMaxSegmentData - kExifHeaderSize;
// Directories visited when looking for values that run past the block's end; a chain
// longer than this is a loop or hostile.
constexpr int kMaxDirectories = 32;

qint64 TypeSize(quint32 type) {
  switch (type) {
    case ttByte: case ttAscii: case ttSByte: case ttUndefined: return 1;
    case ttShort: case ttSShort: return 2;
    case ttLong: case ttSLong: case ttFloat: case ttIfd: return 4;
    case ttRational: case ttSRational: case ttDouble: return 8;
    default: return 0;
  }
}

// The unit that changes with the byte order: a rational is two 32-bit numbers.
qint64 SwapUnit(quint32 type) {
  return type == ttRational || type == ttSRational ? 4 : TypeSize(type);
}

bool IsIntegerType(quint32 type) {
  return type == ttByte || type == ttShort || type == ttLong || type == ttSByte ||
         type == ttSShort || type == ttSLong;
}

bool FitsType(quint32 type, quint32 value) {
  switch (type) {
    case ttByte: return value <= 0xFF;
    case ttShort: return value <= 0xFFFF;
    case ttLong: return true;
    case ttSByte: return value <= 0x7F;
    case ttSShort: return value <= 0x7FFF;
    case ttSLong: return value <= 0x7FFFFFFF;
    default: return false;
  }
}

quint16 PointerTag(TExifDir dir) { return dir == TExifDir::Exif ? kExifPointer : kGpsPointer; }

QString DirName(TExifDir dir) {
  switch (dir) {
    case TExifDir::Ifd0: return QStringLiteral("IFD0");
    case TExifDir::Exif: return QStringLiteral("Exif");
    case TExifDir::Gps: return QStringLiteral("GPS");
  }
  return {};
}

// A directory whose entries and next-directory link all lie inside the block.
struct TDir {
  qint64 Offset = 0;
  quint32 Count = 0;
  qint64 Entry(quint32 i) const { return Offset + 2 + 12 * qint64(i); }
  qint64 End() const { return Offset + 6 + 12 * qint64(Count); }
};

// Where a directory hangs: the field holding its offset (the TIFF header's, or the value
// of its pointer entry in IFD0; -1 when IFD0 has no such entry) and the directory itself.
struct TPlace {
  qint64 PointerField = -1;
  bool Present = false;
  TDir Dir;
};

// The TIFF structure of an EXIF block, edited in a copy: the caller takes the bytes only
// when the whole edit succeeded.
class TTiffBlock {
 public:
  explicit TTiffBlock(QByteArray bytes) : fBytes(std::move(bytes)) {
    fLittle = fBytes.size() >= 2 && fBytes[0] == 'I';
    fFloor = AppendFloor();
  }

  const QByteArray& Bytes() const { return fBytes; }

  bool Read16(qint64 at, quint32& v) const {
    if (at < 0 || at + 2 > fBytes.size()) return false;
    const auto* p = reinterpret_cast<const uchar*>(fBytes.constData()) + at;
    v = fLittle ? quint32(p[0]) | quint32(p[1]) << 8 : quint32(p[0]) << 8 | quint32(p[1]);
    return true;
  }
  bool Read32(qint64 at, quint32& v) const {
    if (at < 0 || at + 4 > fBytes.size()) return false;
    const auto* p = reinterpret_cast<const uchar*>(fBytes.constData()) + at;
    v = fLittle ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24
                : quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    return true;
  }

  bool ReadDir(qint64 offset, TDir& dir) const {
    quint32 count = 0;
    // Below 8 a directory would overlap the TIFF header.
    if (offset < 8 || !Read16(offset, count)) return false;
    dir = {offset, count};
    return dir.End() <= fBytes.size();
  }

  bool Locate(TExifDir which, TPlace& place, QString& error) const {
    place = {};
    quint32 offset = 0;
    if (which == TExifDir::Ifd0) {
      place.PointerField = 4;
      Read32(4, offset);
    } else {
      TPlace ifd0;
      if (!Locate(TExifDir::Ifd0, ifd0, error)) return false;
      if (!ifd0.Present) return true;
      const qint64 entry = FindEntry(ifd0.Dir, PointerTag(which));
      if (entry < 0) return true;
      quint32 type = 0, count = 0;
      Read16(entry + 2, type);
      Read32(entry + 4, count);
      if ((type != ttLong && type != ttIfd) || count != 1) {
        error = QStringLiteral("The EXIF pointer to the %1 directory is damaged.").arg(DirName(which));
        return false;
      }
      place.PointerField = entry + 8;
      Read32(place.PointerField, offset);
    }
    // An offset of 0 stands for a directory that is not there.
    if (offset == 0) return true;
    place.Present = true;
    if (!ReadDir(offset, place.Dir)) {
      error = QStringLiteral("The EXIF %1 directory at offset %2 is damaged.")
                  .arg(DirName(which))
                  .arg(offset);
      return false;
    }
    return true;
  }

  qint64 FindEntry(const TDir& dir, quint16 tag) const {
    for (quint32 i = 0; i < dir.Count; ++i) {
      quint32 t = 0;
      Read16(dir.Entry(i), t);
      if (t == tag) return dir.Entry(i);
    }
    return -1;
  }

  bool Apply(TExifDir which, quint16 tag, const TRequest& request, QString& error) {
    TPlace place;
    if (!Locate(which, place, error)) return false;
    const qint64 entry = place.Present ? FindEntry(place.Dir, tag) : -1;
    if (request.Remove && entry < 0) return true;
    TEntryBytes value;
    if (!request.Remove && !Resolve(request, entry, value, error)) return false;

    if (entry >= 0 && !request.Remove) {
      ChangeEntry(entry, value);
    } else if (place.Present) {
      const qint64 offset =
          RewriteDir(place.Dir, place.PointerField, tag, request.Remove ? nullptr : &value);
      Put32(place.PointerField, quint32(offset));
    } else {
      const qint64 offset = RewriteDir(TDir{}, -1, tag, &value);
      if (place.PointerField >= 0) {
        Put32(place.PointerField, quint32(offset));
      } else {
        TRequest pointer;
        pointer.Type = ttLong;
        pointer.Count = 1;
        pointer.BigEndian = QByteArray(4, '\0');
        for (int i = 0; i < 4; ++i) pointer.BigEndian[i] = char(quint32(offset) >> (24 - 8 * i));
        if (!Apply(TExifDir::Ifd0, PointerTag(which), pointer, error)) return false;
      }
    }
    if (fOverflow > 0) {
      error = QStringLiteral("The EXIF segment would grow to %1 bytes, more than a JPEG segment "
                             "can hold (%2).")
                  .arg(fOverflow + kExifHeaderSize)
                  .arg(TJpegMetaEditor::kMaxSegmentData);
      return false;
    }
    if (fBroken) {
      error = QStringLiteral("The EXIF block's directories overlap; it cannot be changed safely.");
      return false;
    }
    return true;
  }

  std::optional<qint64> IntegerValue(TExifDir which, quint16 tag) const {
    TPlace place;
    QString error;
    if (!Locate(which, place, error) || !place.Present) return std::nullopt;
    const qint64 entry = FindEntry(place.Dir, tag);
    quint32 type = 0, count = 0;
    if (entry < 0 || !Read16(entry + 2, type) || !Read32(entry + 4, count) ||
        !IsIntegerType(type) || count == 0)
      return std::nullopt;
    qint64 at = entry + 8;
    if (TypeSize(type) * qint64(count) > 4) {
      quint32 offset = 0;
      Read32(at, offset);
      at = offset;
    }
    quint32 v = 0;
    switch (type) {
      case ttByte: case ttSByte:
        if (at < 8 || at >= fBytes.size()) return std::nullopt;
        v = uchar(fBytes[at]);
        return type == ttSByte ? qint64(qint8(v)) : qint64(v);
      case ttShort: case ttSShort:
        if (at < 8 || !Read16(at, v)) return std::nullopt;
        return type == ttSShort ? qint64(qint16(v)) : qint64(v);
      default:
        if (at < 8 || !Read32(at, v)) return std::nullopt;
        return type == ttSLong ? qint64(qint32(v)) : qint64(v);
    }
  }

 private:
  struct TEntryBytes {
    quint16 Type = 0;
    quint32 Count = 0;
    QByteArray Bytes;  // in the block's byte order
  };

  bool Resolve(const TRequest& request, qint64 entry, TEntryBytes& value, QString& error) const {
    if (request.Integer) {
      quint32 stored = 0;
      const bool keep = entry >= 0 && Read16(entry + 2, stored) && IsIntegerType(stored) &&
                        FitsType(stored, request.IntegerValue);
      value.Type = quint16(keep ? stored : request.IntegerValue <= 0xFFFF ? quint32(ttShort) : quint32(ttLong));
      value.Count = 1;
      const qint64 size = TypeSize(value.Type);
      value.Bytes = QByteArray(size, '\0');
      for (qint64 i = 0; i < size; ++i) {
        const int shift = int(8 * (fLittle ? i : size - 1 - i));
        value.Bytes[i] = char(request.IntegerValue >> shift);
      }
      return true;
    }
    const qint64 unit = SwapUnit(request.Type);
    if (unit == 0 || request.BigEndian.size() != TypeSize(request.Type) * qint64(request.Count) ||
        request.Count == 0) {
      error = QStringLiteral("The value does not match its type and count.");
      return false;
    }
    if (request.BigEndian.size() > kMaxTiff) {
      error = QStringLiteral("The value is larger than a JPEG segment can hold.");
      return false;
    }
    value.Type = request.Type;
    value.Count = request.Count;
    value.Bytes = request.BigEndian;
    if (fLittle && unit > 1) {
      for (qsizetype i = 0; i < value.Bytes.size(); i += unit)
        std::reverse(value.Bytes.begin() + i, value.Bytes.begin() + i + unit);
    }
    return true;
  }

  // An entry that stays where it is: a value of up to four bytes goes into it, a larger
  // one into its old place when it fits there, else to the end of the block.
  void ChangeEntry(qint64 entry, const TEntryBytes& value) {
    quint32 oldType = 0, oldCount = 0, oldOffset = 0;
    Read16(entry + 2, oldType);
    Read32(entry + 4, oldCount);
    Read32(entry + 8, oldOffset);
    const qint64 oldSize = TypeSize(oldType) * qint64(oldCount);
    const qint64 size = value.Bytes.size();
    Put16(entry + 2, value.Type);
    Put32(entry + 4, value.Count);
    if (size <= 4) {
      PutBytes(entry + 8, value.Bytes + QByteArray(4 - size, '\0'));
    } else if (oldSize > 4 && size <= oldSize && oldOffset >= 8 &&
               qint64(oldOffset) + oldSize <= fBytes.size()) {
      // The rest of the old value is cleared, so that no stale text follows the new one.
      PutBytes(oldOffset, value.Bytes + QByteArray(oldSize - size, '\0'));
    } else {
      Put32(entry + 8, quint32(Append(value.Bytes)));
    }
  }

  // Writes a copy of dir with tag's entries left out and, when value is given, a new
  // entry for tag in tag order; every other entry and the next-directory link are kept
  // byte for byte. A directory with nothing after it is replaced where it is, so that
  // repeated edits do not make the block grow. Returns the copy's offset.
  qint64 RewriteDir(const TDir& dir, qint64 pointerField, quint16 tag, const TEntryBytes* value) {
    QList<QByteArray> entries;
    QByteArray next(4, '\0');
    if (dir.Offset > 0) {
      for (quint32 i = 0; i < dir.Count; ++i) {
        quint32 t = 0;
        Read16(dir.Entry(i), t);
        if (t != tag) entries.append(fBytes.mid(dir.Entry(i), 12));
      }
      next = fBytes.mid(dir.End() - 4, 4);
      if (MayReplaceAtEnd(dir, pointerField)) fBytes.truncate(dir.Offset);
    }
    if (value) {
      QByteArray entry = U16(tag) + U16(value->Type) + U32(value->Count);
      entry += value->Bytes.size() <= 4
                   ? value->Bytes + QByteArray(4 - value->Bytes.size(), '\0')
                   : U32(quint32(Append(value->Bytes)));
      qsizetype at = 0;
      while (at < entries.size() && Tag(entries[at]) < tag) ++at;
      entries.insert(at, entry);
    }
    QByteArray bytes = U16(quint32(entries.size()));
    for (const QByteArray& e : entries) bytes += e;
    bytes += next;
    return Append(bytes);
  }

  // A directory that ends the block may be overwritten, unless its pointer or another
  // directory shares its bytes, as the offsets of a damaged block can make them.
  bool MayReplaceAtEnd(const TDir& dir, qint64 pointerField) const {
    const qint64 size = fBytes.size();
    if (dir.End() != size) return false;
    const auto overlaps = [&](qint64 begin, qint64 end) { return begin < size && end > dir.Offset; };
    if (pointerField >= 0 && overlaps(pointerField, pointerField + 4)) return false;
    for (const TExifDir which : {TExifDir::Ifd0, TExifDir::Exif, TExifDir::Gps}) {
      TPlace other;
      QString error;
      if (Locate(which, other, error) && other.Present && other.Dir.Offset != dir.Offset &&
          overlaps(other.Dir.Offset, other.Dir.End()))
        return false;
    }
    return true;
  }

  // Appends at a word boundary past the block's end and past any value that runs over it,
  // so that new bytes never become part of an old value. Returns the offset.
  qint64 Append(const QByteArray& bytes) {
    qint64 start = std::max<qint64>(fBytes.size(), fFloor);
    start += start & 1;
    if (start + bytes.size() > kMaxTiff) {
      fOverflow = std::max(fOverflow, start + bytes.size());
      return 0;
    }
    fBytes.append(QByteArray(start - fBytes.size(), '\0'));
    fBytes.append(bytes);
    return start;
  }

  // The end of the furthest value (or thumbnail) that starts inside the block and runs
  // past its end, as files cut short by their writer have them; 0 when none does. Values wholly outside the block are not followed: their offsets count from
  // somewhere else.
  qint64 AppendFloor() const {
    qint64 floor = 0;
    QList<qint64> pending, seen;
    quint32 first = 0;
    if (Read32(4, first)) pending.append(first);
    while (!pending.isEmpty() && seen.size() < kMaxDirectories) {
      const qint64 offset = pending.takeFirst();
      TDir dir;
      if (seen.contains(offset)) continue;
      if (!ReadDir(offset, dir)) {
        floor = std::max(floor, CutDirEnd(offset));
        continue;
      }
      seen.append(offset);
      quint32 thumbOffset = 0, thumbLength = 0;
      for (quint32 i = 0; i < dir.Count; ++i) {
        quint32 tag = 0, type = 0, count = 0, field = 0;
        Read16(dir.Entry(i), tag);
        Read16(dir.Entry(i) + 2, type);
        Read32(dir.Entry(i) + 4, count);
        Read32(dir.Entry(i) + 8, field);
        if (tag == kExifPointer || tag == kGpsPointer || tag == kInteropPointer) pending.append(field);
        if (tag == kThumbnailOffset) thumbOffset = field;
        if (tag == kThumbnailLength) thumbLength = field;
        const qint64 size = TypeSize(type) * qint64(count);
        if (size > 4) floor = std::max(floor, RunOver(field, size));
      }
      if (thumbOffset > 0) floor = std::max(floor, RunOver(thumbOffset, thumbLength));
      quint32 next = 0;
      Read32(dir.End() - 4, next);
      if (next != 0) pending.append(next);
    }
    return floor;
  }

  // Where a directory starting inside the block but cut off by its end would end once
  // the block is padded with zero bytes (a count cut in half is completed with a zero).
  qint64 CutDirEnd(qint64 offset) const {
    if (offset < 8 || offset >= fBytes.size()) return 0;
    quint32 count = 0;
    if (!Read16(offset, count)) count = fLittle ? uchar(fBytes[offset]) : quint32(uchar(fBytes[offset])) << 8;
    return RunOver(offset, 6 + 12 * qint64(count));
  }

  qint64 RunOver(qint64 offset, qint64 size) const {
    const qint64 end = offset + size;
    return offset < fBytes.size() && end > fBytes.size() && end <= kMaxTiff ? end : 0;
  }

  quint32 Tag(const QByteArray& entry) const {
    const auto* p = reinterpret_cast<const uchar*>(entry.constData());
    return fLittle ? quint32(p[0]) | quint32(p[1]) << 8 : quint32(p[0]) << 8 | quint32(p[1]);
  }
  QByteArray U16(quint32 v) const {
    QByteArray b(2, '\0');
    b[fLittle ? 0 : 1] = char(v);
    b[fLittle ? 1 : 0] = char(v >> 8);
    return b;
  }
  QByteArray U32(quint32 v) const {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[fLittle ? i : 3 - i] = char(v >> (8 * i));
    return b;
  }
  // A write that would land outside the block means that a pointer of a damaged block
  // lay in what a rewrite cut off; the edit is then refused as a whole.
  void PutBytes(qint64 at, const QByteArray& bytes) {
    if (at < 0 || at + bytes.size() > fBytes.size()) {
      fBroken = true;
      return;
    }
    std::memcpy(fBytes.data() + at, bytes.constData(), size_t(bytes.size()));
  }
  void Put16(qint64 at, quint32 v) { PutBytes(at, U16(v)); }
  void Put32(qint64 at, quint32 v) { PutBytes(at, U32(v)); }

  QByteArray fBytes;
  bool fLittle = false;
  bool fBroken = false;
  qint64 fFloor = 0;
  qint64 fOverflow = 0;  // the size an append would have needed, beyond the limit
};

quint32 BigEndian16At(const QByteArray& data, qsizetype at) {
  return quint32(uchar(data[at])) << 8 | uchar(data[at + 1]);
}

bool IsStandalone(uchar marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

}  // namespace

TJpegMetaEditor::TJpegMetaEditor(QByteArray jpeg) : fData(std::move(jpeg)) {
  fValid = Scan();
  if (!fValid) fExif = {};
  fLastError = fScanError;
}

// Walks the segments from SOI to the start of scan: finds the first EXIF segment and the
// place for a new one (after SOI and any JFIF or JFXX segments that follow it).
bool TJpegMetaEditor::Scan() {
  fExif = {2, 0};
  const qsizetype size = fData.size();
  if (size < 4 || uchar(fData[0]) != 0xFF || uchar(fData[1]) != 0xD8) {
    fScanError = QStringLiteral("The data is not a JPEG file.");
    return false;
  }
  bool found = false, leadingApp0 = true;
  qsizetype pos = 2;
  for (;;) {
    if (pos >= size) {
      fScanError = QStringLiteral("The JPEG file ends before its picture data.");
      return false;
    }
    if (uchar(fData[pos]) != 0xFF) {
      fScanError = QStringLiteral("The JPEG file has no segment marker at offset %1.").arg(pos);
      return false;
    }
    while (pos + 1 < size && uchar(fData[pos + 1]) == 0xFF) ++pos;  // fill bytes
    if (pos + 1 >= size) {
      fScanError = QStringLiteral("The JPEG file ends before its picture data.");
      return false;
    }
    const uchar marker = uchar(fData[pos + 1]);
    if (marker == 0xDA) break;
    if (marker == 0xD8 || marker == 0xD9 || marker == 0x00) {
      fScanError = QStringLiteral("The JPEG file has an unexpected marker at offset %1.").arg(pos);
      return false;
    }
    if (IsStandalone(marker)) {
      pos += 2;
      leadingApp0 = false;
      continue;
    }
    if (pos + 4 > size) {
      fScanError = QStringLiteral("The JPEG file ends before its picture data.");
      return false;
    }
    const qsizetype length = BigEndian16At(fData, pos + 2);
    if (length < 2) {
      fScanError = QStringLiteral("The JPEG segment at offset %1 has an invalid length.").arg(pos);
      return false;
    }
    const qsizetype end = pos + 2 + length;
    if (end > size) {
      fScanError = QStringLiteral("The JPEG segment at offset %1 runs past the end of the file.").arg(pos);
      return false;
    }
    const QByteArrayView payload(fData.constData() + pos + 4, length - 2);
    if (leadingApp0 && marker == 0xE0 &&
        (payload.startsWith(QByteArrayView("JFIF\0", 5)) || payload.startsWith(QByteArrayView("JFXX\0", 5)))) {
      fExif.Offset = end;
    } else {
      leadingApp0 = false;
    }
    if (!found && marker == 0xE1 && payload.startsWith(QByteArrayView("Exif\0\0", 6))) {
      found = true;
      fExif = {pos, end - pos};
      const QByteArrayView tiff = payload.sliced(kExifHeaderSize);
      quint32 magic = 0;
      if (tiff.size() >= 8 && (tiff.startsWith("II") || tiff.startsWith("MM"))) {
        magic = tiff.startsWith("II") ? uchar(tiff[2]) | uchar(tiff[3]) << 8
                                      : uchar(tiff[2]) << 8 | uchar(tiff[3]);
      }
      if (magic != 42) {
        fScanError = QStringLiteral("The JPEG file's EXIF block is damaged.");
        return false;
      }
    }
    pos = end;
  }
  if (!found) fExif.Size = 0;
  fScanError.clear();
  return true;
}

bool TJpegMetaEditor::Fail(const QString& error) {
  fLastError = error;
  return false;
}

const QByteArray& TJpegMetaEditor::Data() const {
  if (!fAssembled) {
    // One copy of the file, whatever the number of edits.
    QByteArray out;
    out.reserve(fData.size() - fExif.Size + fSegment.size());
    out.append(fData.constData(), fExif.Offset);
    out.append(fSegment);
    out.append(fData.constData() + fExif.Offset + fExif.Size, fData.size() - fExif.Offset - fExif.Size);
    fData = std::move(out);
    fExif.Size = fSegment.size();
    fAssembled = true;
  }
  return fData;
}

QByteArray TJpegMetaEditor::ExifSegmentBytes() const {
  if (fEdited) return fSegment;
  return fData.mid(fExif.Offset, fExif.Size);
}

QByteArray TJpegMetaEditor::CurrentTiff() const {
  const QByteArray segment = ExifSegmentBytes();
  return segment.size() > 4 + kExifHeaderSize ? segment.mid(4 + kExifHeaderSize) : QByteArray();
}

std::optional<qint64> TJpegMetaEditor::IntegerTag(TExifDir dir, quint16 tag) const {
  if (!fValid || !HasExif()) return std::nullopt;
  return TTiffBlock(CurrentTiff()).IntegerValue(dir, tag);
}

bool TJpegMetaEditor::SetIntegerTag(TExifDir dir, quint16 tag, quint32 value) {
  TRequest request;
  request.Integer = true;
  request.IntegerValue = value;
  return Edit(dir, tag, request);
}

bool TJpegMetaEditor::SetAsciiTag(TExifDir dir, quint16 tag, const QByteArray& text) {
  const QByteArray value = text + '\0';
  return SetTag(dir, tag, ttAscii, quint32(value.size()), value);
}

bool TJpegMetaEditor::SetTag(TExifDir dir, quint16 tag, quint16 type, quint32 count,
                             const QByteArray& value) {
  TRequest request;
  request.Type = type;
  request.Count = count;
  request.BigEndian = value;
  return Edit(dir, tag, request);
}

bool TJpegMetaEditor::RemoveTag(TExifDir dir, quint16 tag) {
  TRequest request;
  request.Remove = true;
  return Edit(dir, tag, request);
}

bool TJpegMetaEditor::Edit(TExifDir dir, quint16 tag, const TExifEditRequest& request) {
  fLastError.clear();
  if (!fValid) return Fail(fScanError);
  QByteArray tiff;
  if (HasExif()) {
    tiff = CurrentTiff();
  } else if (request.Remove) {
    return true;
  } else {
    // A header without directories: the edit adds what it needs.
    tiff = QByteArray("II*\0\0\0\0\0", 8);
  }
  TTiffBlock block(std::move(tiff));
  QString error;
  if (!block.Apply(dir, tag, request, error)) return Fail(error);

  const qsizetype length = 2 + kExifHeaderSize + block.Bytes().size();
  QByteArray segment("\xFF\xE1", 2);
  segment.append(char(length >> 8)).append(char(length & 0xFF));
  segment.append("Exif\0\0", kExifHeaderSize).append(block.Bytes());
  fSegment = std::move(segment);
  fEdited = true;
  fAssembled = false;
  return true;
}
