/*
 * Reads the EXIF orientation and the position of the IFD1 thumbnail from raw bytes, checking the
 * bounds of each read. ReadJpegExifInfo walks the JPEG segments from SOI to the first APP1 segment
 * that starts with "Exif". It cuts the TIFF block to fit both that segment and the data given,
 * then hands it to ReadExifTiffInfo. ReadExifTiffInfo checks the byte-order mark, the 42 magic and
 * IFD0, then follows the next-directory link to IFD1. TTiffReader does the reads in either byte
 * order, and returns false rather than reading past size.
 */
#include "loading/U_JpegExif.h"

#include <cstring>

namespace {

struct TTiffReader {
  const uchar* p;
  size_t size;
  bool little;

  bool U16(size_t at, quint32& v) const {
    // Testing at > size first keeps size - at from wrapping. For example, with size 10 and at 9
    // only 1 byte is left, so a 16-bit read fails.
    if (at > size || size - at < 2) return false;
    v = little ? quint32(p[at]) | quint32(p[at + 1]) << 8 : quint32(p[at]) << 8 | quint32(p[at + 1]);
    return true;
  }
  bool U32(size_t at, quint32& v) const {
    if (at > size || size - at < 4) return false;
    v = little ? quint32(p[at]) | quint32(p[at + 1]) << 8 | quint32(p[at + 2]) << 16 |
                     quint32(p[at + 3]) << 24
               : quint32(p[at]) << 24 | quint32(p[at + 1]) << 16 | quint32(p[at + 2]) << 8 |
                     quint32(p[at + 3]);
    return true;
  }
  // The first value of a SHORT or LONG entry (both fit the entry's value field).
  bool EntryValue(size_t entry, quint32& v) const {
    quint32 type = 0, count = 0;
    if (!U16(entry + 2, type) || !U32(entry + 4, count) || count < 1) return false;
    if (type == 3) return U16(entry + 8, v);
    if (type == 4) return U32(entry + 8, v);
    return false;
  }
};

}  // namespace

bool ReadExifTiffInfo(const uchar* tiff, size_t size, size_t base, TJpegExifInfo& info) {
  if (!tiff || size < 8) return false;
  TTiffReader r{tiff, size, false};
  if (tiff[0] == 'I' && tiff[1] == 'I') r.little = true;
  else if (!(tiff[0] == 'M' && tiff[1] == 'M')) return false;
  quint32 magic = 0, ifd0 = 0;
  if (!r.U16(2, magic) || magic != 42 || !r.U32(4, ifd0)) return false;
  // Once the header is valid, the result is true even when a directory below it is cut short; the
  // caller gets what was read up to that point.
  info.HasExif = true;

  quint32 count = 0;
  if (!r.U16(ifd0, count)) return true;
  for (quint32 i = 0; i < count; ++i) {
    // Each entry is 12 bytes after the directory's 2-byte count, so entry i of a directory at
    // offset 8 starts at 10 + 12i.
    const size_t entry = size_t(ifd0) + 2 + size_t(i) * 12;
    quint32 tag = 0, value = 0;
    if (!r.U16(entry, tag)) return true;
    if (tag == 0x0112 && r.EntryValue(entry, value) && value >= 1 && value <= 8)
      info.Orientation = static_cast<int>(value);
  }
  quint32 ifd1 = 0;
  // The link to IFD1 follows IFD0's last entry. A zero link means there is no IFD1, and a link
  // back to IFD0 is refused so the same entries are not read again.
  if (!r.U32(size_t(ifd0) + 2 + size_t(count) * 12, ifd1) || ifd1 == 0 || ifd1 == ifd0)
    return true;
  if (!r.U16(ifd1, count)) return true;
  quint32 thumbOffset = 0, thumbLength = 0;
  for (quint32 i = 0; i < count; ++i) {
    const size_t entry = size_t(ifd1) + 2 + size_t(i) * 12;
    quint32 tag = 0, value = 0;
    if (!r.U16(entry, tag)) break;
    if (tag == 0x0201 && r.EntryValue(entry, value)) thumbOffset = value;
    if (tag == 0x0202 && r.EntryValue(entry, value)) thumbLength = value;
  }
  // A thumbnail only counts when all of it lies inside the data and it starts like a JPEG.
  if (thumbOffset > 0 && thumbLength >= 4 && thumbOffset <= size &&
      thumbLength <= size - thumbOffset && tiff[thumbOffset] == 0xFF &&
      tiff[thumbOffset + 1] == 0xD8) {
    // Thumbnail offsets count from the TIFF start; adding base makes them count from the caller's
    // data.
    info.ThumbOffset = base + thumbOffset;
    info.ThumbLength = thumbLength;
  }
  return true;
}

bool ReadJpegExifInfo(const uchar* data, size_t size, TJpegExifInfo& info) {
  info = TJpegExifInfo();
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t pos = 2;
  while (pos + 4 <= size) {
    if (data[pos] != 0xFF) return false;
    while (pos + 1 < size && data[pos + 1] == 0xFF) ++pos;  // fill bytes
    if (pos + 4 > size) return false;
    const uchar marker = data[pos + 1];
    if (marker == 0xD9 || marker == 0xDA) return false;  // end of image, start of scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length field
      pos += 2;
      continue;
    }
    const size_t length = size_t(data[pos + 2]) << 8 | data[pos + 3];
    // A length below 2 would not even cover the length field, and the next position would not move
    // past this marker.
    if (length < 2) return false;
    const size_t payload = pos + 4;
    const size_t payloadLength = length - 2;
    if (marker == 0xE1 && payloadLength >= 14 && payload + 6 <= size &&
        std::memcmp(data + payload, "Exif\0\0", 6) == 0) {
      const size_t tiff = payload + 6;
      // The block is cut to whichever is shorter, the segment or the bytes actually present, so a
      // segment that declares more than the data holds is read only as far as the data goes.
      const size_t available = size - tiff;
      const size_t inSegment = payloadLength - 6;
      return ReadExifTiffInfo(data + tiff, inSegment < available ? inSegment : available, tiff,
                              info);
    }
    pos = payload + payloadLength;
  }
  return false;
}
