/*
 * Makes picture files for decoder tests in memory: patterns, JPEG and PNG encodings through Qt, a
 * CMYK JPEG through libjpeg, TIFF structures, EXIF segments, ISO base media boxes and DNG files.
 * TTiffBuilder collects entries per directory in any order and lays everything out only in Build,
 * which adds the links between directories and places the thumbnail; DngFile is built on it. The
 * other helpers splice bytes into files made elsewhere, checking only the positions they use.
 */
#include "support/ImageFiles.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

// The right and bottom quadrants take width - width / 2 and height - height / 2, so odd sizes
// leave nothing unpainted: width 5 gives 2 columns left, 3 right. For 64 by 48 the white mark
// covers x 4 to 11, y 3 to 5, inside the red quadrant.
QImage OrientationPattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, width / 2, height / 2, QColor(220, 30, 30));
  p.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(30, 200, 30));
  p.fillRect(0, height / 2, width / 2, height - height / 2, QColor(30, 30, 220));
  p.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(230, 230, 40));
  p.fillRect(width / 16, height / 16, width / 8, height / 16, Qt::white);
  p.end();
  return image;
}

// Each channel runs from 0 to 255 across the picture; std::max(1, ...) keeps divisors nonzero for
// pictures one pixel wide or high. For width 256, red equals x.
QImage GradientPattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x)
      line[x] = qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1),
                     (x + y) * 255 / std::max(1, width + height - 2));
  }
  return image;
}

QByteArray EncodeJpeg(const QImage& image, int quality, bool progressive) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  writer.setProgressiveScanWrite(progressive);
  writer.write(image);
  return bytes;
}

QByteArray EncodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return bytes;
}

// Low 16 bits in the builder's order: 42 becomes 2A 00 little-endian, 00 2A big-endian.
QByteArray TTiffBuilder::U16(quint32 v) const {
  QByteArray b(2, '\0');
  b[fLittle ? 0 : 1] = char(v & 0xFF);
  b[fLittle ? 1 : 0] = char(v >> 8 & 0xFF);
  return b;
}

QByteArray TTiffBuilder::U32(quint32 v) const {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[fLittle ? i : 3 - i] = char(v >> (8 * i) & 0xFF);
  return b;
}

// Entries keep the order given; Build sorts them by tag.
TTiffBuilder& TTiffBuilder::Add(TDirectory dir, quint16 tag, quint16 type, quint32 count,
                                const QByteArray& data) {
  fDirs[dir].append({tag, type, count, data});
  return *this;
}

// The count includes the zero: "Canon" counts 6.
TTiffBuilder& TTiffBuilder::Ascii(TDirectory dir, quint16 tag, const QByteArray& text) {
  QByteArray data = text;
  data.append('\0');
  return Add(dir, tag, 2, quint32(data.size()), data);
}

TTiffBuilder& TTiffBuilder::Short(TDirectory dir, quint16 tag, quint16 value) {
  return Add(dir, tag, 3, 1, U16(value));
}

TTiffBuilder& TTiffBuilder::Long(TDirectory dir, quint16 tag, quint32 value) {
  return Add(dir, tag, 4, 1, U32(value));
}

// Eight bytes, so Build always puts a rational out of line.
TTiffBuilder& TTiffBuilder::Rational(TDirectory dir, quint16 tag, quint32 n, quint32 d) {
  return Add(dir, tag, 5, 1, U32(n) + U32(d));
}

TTiffBuilder& TTiffBuilder::Rationals(TDirectory dir, quint16 tag,
                                      const QList<QPair<quint32, quint32>>& values) {
  QByteArray data;
  for (const auto& v : values) data += U32(v.first) + U32(v.second);
  return Add(dir, tag, 5, quint32(values.size()), data);
}

// Signed values are written as their two's-complement bits.
TTiffBuilder& TTiffBuilder::SRational(TDirectory dir, quint16 tag, qint32 n, qint32 d) {
  return Add(dir, tag, 10, 1, U32(quint32(n)) + U32(quint32(d)));
}

TTiffBuilder& TTiffBuilder::Undefined(TDirectory dir, quint16 tag, const QByteArray& bytes) {
  return Add(dir, tag, 7, quint32(bytes.size()), bytes);
}

// Types 3 and 8 take 2 bytes an element, 1, 6 and 7 one, others 4; for rationals the count is half
// the elements, so 18 elements give a count of 9.
TTiffBuilder& TTiffBuilder::Numbers(TDirectory dir, quint16 tag, quint16 type,
                                    const QList<quint32>& elements) {
  const bool rational = type == 5 || type == 10;
  const int width = type == 3 || type == 8 ? 2 : type == 1 || type == 6 || type == 7 ? 1 : 4;
  QByteArray data;
  for (quint32 e : elements) {
    if (width == 1) data += char(e);
    else data += width == 2 ? U16(e) : U32(e);
  }
  return Add(dir, tag, type, quint32(rational ? elements.size() / 2 : elements.size()), data);
}

TTiffBuilder& TTiffBuilder::Thumbnail(const QByteArray& jpeg) {
  fThumbnail = jpeg;
  return *this;
}

QByteArray TTiffBuilder::Build() const {
  // Layout: header, IFD0, EXIF IFD, GPS IFD, interoperability IFD, IFD1, then every
  // out-of-line value and the thumbnail. Sizes are known up front, so offsets are computed
  // in one pass.
  constexpr int kIfd1 = 4;
  QList<TEntry> dirs[5] = {fDirs[0], fDirs[1], fDirs[2], fDirs[3], {}};
  // The interoperability link is added before the EXIF directory is tested for emptiness, so
  // interoperability entries alone still give IFD0 its EXIF link. Link entries carry no data until
  // their offsets are known.
  if (!dirs[InteropIfd].isEmpty()) dirs[ExifIfd].append({0xA005, 4, 1, {}});
  if (!dirs[ExifIfd].isEmpty()) dirs[Ifd0].append({0x8769, 4, 1, {}});
  if (!dirs[GpsIfd].isEmpty()) dirs[Ifd0].append({0x8825, 4, 1, {}});
  if (!fThumbnail.isEmpty()) {
    // IFD1 exists only with a thumbnail; the length entry holds its size, the offset entry is
    // filled once its place is known.
    dirs[kIfd1].append({0x0103, 3, 1, U16(6)});
    dirs[kIfd1].append({0x0201, 4, 1, {}});
    dirs[kIfd1].append({0x0202, 4, 1, U32(quint32(fThumbnail.size()))});
  }
  for (auto& d : dirs)
    std::sort(d.begin(), d.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
  // A 2-byte count, 12 bytes an entry, a 4-byte link; empty directories take no room. IFD0 with 3
  // entries spans 8 to 49, so the next directory starts at 50.
  auto dirSize = [](const QList<TEntry>& d) { return d.isEmpty() ? 0 : 2 + 12 * d.size() + 4; };
  quint32 offsets[5];
  quint32 pos = 8;
  for (int i = 0; i < 5; ++i) {
    offsets[i] = pos;
    pos += quint32(dirSize(dirs[i]));
  }
  quint32 dataPos = pos;
  QByteArray data;
  QByteArray out = fLittle ? QByteArray("II") : QByteArray("MM");
  out += U16(42) + U32(8);
  for (int i = 0; i < 5; ++i) {
    if (dirs[i].isEmpty()) continue;
    out += U16(quint32(dirs[i].size()));
    for (const TEntry& e : dirs[i]) {
      QByteArray value = e.Data;
      if (e.Tag == 0x8769 && i == Ifd0) value = U32(offsets[ExifIfd]);
      if (e.Tag == 0x8825 && i == Ifd0) value = U32(offsets[GpsIfd]);
      if (e.Tag == 0xA005 && i == ExifIfd) value = U32(offsets[InteropIfd]);
      if (e.Tag == 0x0201 && i == kIfd1) value = U32(0);  // patched below
      out += U16(e.Tag) + U16(e.Type) + U32(e.Count);
      // Values up to 4 bytes sit in the entry, zero-padded; longer ones go to the data area after
      // all directories, each padded to an even length so the next starts on a word boundary.
      if (value.size() <= 4) {
        out += value + QByteArray(4 - value.size(), '\0');
      } else {
        out += U32(dataPos + quint32(data.size()));
        data += value;
        if (data.size() % 2) data += '\0';
      }
    }
    // Only IFD0 links onward; the other directories are reached through link entries and end with
    // 0.
    const bool linkIfd1 = i == Ifd0 && !dirs[kIfd1].isEmpty();
    out += U32(linkIfd1 ? offsets[kIfd1] : 0);
  }
  out += data;
  if (!fThumbnail.isEmpty()) {
    const quint32 thumbOffset = quint32(out.size());
    out += fThumbnail;
    // Patch IFD1's JPEGInterchangeFormat value.
    const qsizetype ifd1 = offsets[kIfd1];
    // Entry k starts 2 + 12 k bytes into IFD1, its value 8 bytes further, after tag, type and
    // count.
    for (int k = 0; k < dirs[kIfd1].size(); ++k) {
      const qsizetype entry = ifd1 + 2 + 12 * k;
      if (dirs[kIfd1][k].Tag == 0x0201) out.replace(entry + 8, 4, U32(thumbOffset));
    }
  }
  return out;
}

// The length counts itself and the payload, not the marker: a 100-byte tiff gives 108. It is 16
// bits, so the payload must stay under 65534 bytes. jpeg.left(2) is the SOI marker.
QByteArray WithExif(const QByteArray& jpeg, const QByteArray& tiff) {
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  QByteArray segment("\xFF\xE1", 2);
  segment += BigEndian16(quint16(payload.size() + 2)) + payload;
  return jpeg.left(2) + segment + jpeg.mid(2);
}

// Big-endian whatever a TTiffBuilder's byte order.
QByteArray BigEndian32(quint32 v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[3 - i] = char(v >> (8 * i) & 0xFF);
  return b;
}

QByteArray BigEndian16(quint16 v) {
  QByteArray b(2, '\0');
  b[0] = char(v >> 8);
  b[1] = char(v & 0xFF);
  return b;
}

// The size counts the 8-byte header: a 10-byte payload gives 18.
QByteArray Box(const char type[4], const QByteArray& payload) {
  return BigEndian32(quint32(payload.size() + 8)) + QByteArray(type, 4) + payload;
}

// The one row is written for every scanline, so it must hold width times 4 bytes. jpeg_mem_dest
// allocates the output with malloc; it is copied into the result and freed with std::free.
QByteArray EncodeCmykJpeg(int width, int height, const QByteArray& row) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_YCCK);
  jpeg_set_quality(&cinfo, 95, TRUE);
  cinfo.write_Adobe_marker = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg takes a non-const row pointer, hence the copy.
  QByteArray line = row;
  JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(line.data())};
  while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  QByteArray result(reinterpret_cast<const char*>(out), qsizetype(size));
  std::free(out);
  return result;
}

QByteArray WithCr3FullJpeg(const QByteArray& cr3, const QByteArray& jpeg) {
  // Searches from the first "trak" on, so only that track's tables are found; of co64 and stco,
  // the earlier one present is rewritten.
  const qsizetype trak = cr3.indexOf("trak");
  const qsizetype stsz = trak < 0 ? -1 : cr3.indexOf("stsz", trak);
  const qsizetype co64 = trak < 0 ? -1 : cr3.indexOf("co64", trak);
  const qsizetype stco = trak < 0 ? -1 : cr3.indexOf("stco", trak);
  // stsz must lie at least 4 bytes in, for its size field before the type to be read.
  if (stsz < 4 || (co64 < 0 && stco < 0)) return {};
  const auto boxSize = [&](qsizetype type) {
    const auto* p = reinterpret_cast<const uchar*>(cr3.constData() + type - 4);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
  };
  // 24 bytes hold size, type, version and flags, shared size, count and one entry.
  if (boxSize(stsz) < 24) return {};  // no room for a table entry
  QByteArray out = cr3;
  // The JPEG follows the original bytes and the 8-byte mdat header: after 1000 bytes it starts at
  // 1008. The replacements keep the length.
  const quint32 offset = quint32(cr3.size() + 8);
  // stsz: version and flags, a shared size (0 here: a table), the count, the table.
  out.replace(stsz + 8, 4, BigEndian32(0));
  out.replace(stsz + 12, 4, BigEndian32(1));
  out.replace(stsz + 16, 4, BigEndian32(quint32(jpeg.size())));
  // The first entry of either table lies 12 bytes past its type; a co64 entry is a zero high half
  // and the offset. The table's count stays as it was.
  if (co64 >= 0 && (stco < 0 || co64 < stco))
    out.replace(co64 + 12, 8, BigEndian32(0) + BigEndian32(offset));
  else
    out.replace(stco + 12, 4, BigEndian32(offset));
  return out + Box("mdat", jpeg);
}

// Chunks are counted row by row, 2 bytes a sample. 100 by 60 in 32-pixel tiles gives 4 across, 2
// down: 8 tiles of 2048 bytes from dataAt on; as strips, 2 of 6400 bytes.
QByteArray DngFile(QSize size, int chunk, quint16 compression, bool strips, quint32 dataAt, const QByteArray& data) {
  const int across = strips ? 1 : (size.width() + chunk - 1) / chunk;
  const int down = (size.height() + chunk - 1) / chunk;
  const quint32 chunkBytes = quint32(strips ? size.width() : chunk) * quint32(chunk) * 2;
  QList<quint32> offsets, counts;
  for (int i = 0; i < across * down; ++i) {
    offsets.append(dataAt + quint32(i) * chunkBytes);
    counts.append(chunkBytes);
  }
  constexpr auto Ifd0 = TTiffBuilder::Ifd0;
  TTiffBuilder dng;
  dng.Long(Ifd0, 254, 0)  // the full-resolution picture
      .Long(Ifd0, 256, quint32(size.width()))
      .Long(Ifd0, 257, quint32(size.height()))
      .Short(Ifd0, 258, 16)
      .Short(Ifd0, 259, compression)
      .Short(Ifd0, 262, 32803)  // colour filter array
      .Ascii(Ifd0, 271, "Canon")
      .Ascii(Ifd0, 272, "Canon EOS 6D")
      .Short(Ifd0, 274, 1)
      .Short(Ifd0, 277, 1)
      .Short(Ifd0, 284, 1)
      .Numbers(Ifd0, 33421, 3, {2, 2})
      .Numbers(Ifd0, 33422, 1, {0, 1, 1, 2})
      .Numbers(Ifd0, 50706, 1, {1, 4, 0, 0})
      .Ascii(Ifd0, 50708, "Canon EOS 6D")
      .Numbers(Ifd0, 50721, 10,
               {7034, 10000, quint32(-1151), 10000, quint32(-521), 10000, quint32(-4448), 10000, 12208, 10000,
                2500, 10000, quint32(-656), 10000, 1449, 10000, 6624, 10000})
      .Numbers(Ifd0, 50728, 5, {1, 2, 1, 1, 2, 3});
  // Both layouts list the chunks' offsets and counts as 32-bit values, the strip layout also its
  // rows per chunk, the tile layout the tile's sides.
  if (strips) {
    dng.Long(Ifd0, 278, quint32(chunk)).Numbers(Ifd0, 273, 4, offsets).Numbers(Ifd0, 279, 4, counts);
  } else {
    dng.Long(Ifd0, 322, quint32(chunk))
        .Long(Ifd0, 323, quint32(chunk))
        .Numbers(Ifd0, 324, 4, offsets)
        .Numbers(Ifd0, 325, 4, counts);
  }
  QByteArray file = dng.Build();
  // The zeros put the data where the offsets announce it.
  if (file.size() < qsizetype(dataAt)) file.append(QByteArray(qsizetype(dataAt) - file.size(), '\0'));
  return file + data;
}

// Tiles come in DngFile's order, each whole even past the picture's edge, matching the announced
// sizes; samples are little-endian.
QByteArray DngTiles(QSize size, int chunk) {
  QByteArray out;
  for (int ty = 0; ty < size.height(); ty += chunk)
    for (int tx = 0; tx < size.width(); tx += chunk)
      for (int y = ty; y < ty + chunk; ++y)
        for (int x = tx; x < tx + chunk; ++x) {
          // Values run from 8000 to 8000 + 40 × 1023 = 48920, within 16 bits, repeating every 1024
          // steps of x + y.
          const quint16 v = quint16(8000 + 40 * ((x + y) % 1024));
          out.append(char(v & 0xFF)).append(char(v >> 8));
        }
  return out;
}
