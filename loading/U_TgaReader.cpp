/*
 * Decodes TGA pictures from a byte buffer. ParseHeader reads and checks the 18-byte header that
 * both public functions start from. ReadTgaImage then skips the ID field, reads or skips the
 * colour map, and checks that enough data follows before it allocates. It converts each pixel
 * through Colour or the palette and places it according to the origin bits of the descriptor.
 * Pictures with alpha are finally converted to premultiplied form.
 */
#include "loading/U_TgaReader.h"

#include "loading/U_BitmapOps.h"

#include <cstring>
#include <vector>

namespace {

// Little-endian 16-bit value from two bytes.
quint32 Le16(const uchar* p) { return quint32(p[0]) | quint32(p[1]) << 8; }

// Returns false so that callers can fail with a single return statement.
bool SetError(QString* error, const char* text) {
  if (error) *error = QString::fromLatin1(text);
  return false;
}

struct THeader {
  TTgaInfo info;
  int idLength = 0;
  int mapType = 0;
  int mapFirst = 0;
  int mapLength = 0;
  int mapEntryBits = 0;
  int descriptor = 0;
};

// Bit 8 of the image type marks run-length encoding, and the rest gives the kind: 10 is run-length
// true colour with base 2. A colour map on a true-colour or grey file is accepted and skipped
// later, but a map type above 1 is rejected.
bool ParseHeader(const uchar* d, size_t size, THeader& h, QString* error) {
  if (!d || size < 18) return SetError(error, "Not a TGA file");
  h.idLength = d[0];
  h.mapType = d[1];
  h.info.ImageType = d[2];
  h.mapFirst = int(Le16(d + 3));
  h.mapLength = int(Le16(d + 5));
  h.mapEntryBits = d[7];
  h.info.Width = int(Le16(d + 12));
  h.info.Height = int(Le16(d + 14));
  h.info.PixelDepth = d[16];
  h.descriptor = d[17];
  const int base = h.info.ImageType & ~8;
  if (h.info.ImageType != base && h.info.ImageType != base + 8) return SetError(error, "Not a TGA file");
  const int depth = h.info.PixelDepth;
  const bool valid =
      (base == 1 && h.mapType == 1 && (depth == 8 || depth == 16) &&
       (h.mapEntryBits == 15 || h.mapEntryBits == 16 || h.mapEntryBits == 24 || h.mapEntryBits == 32)) ||
      (base == 2 && (depth == 15 || depth == 16 || depth == 24 || depth == 32)) ||
      (base == 3 && (depth == 8 || depth == 16));
  if (!valid || h.mapType > 1) return SetError(error, "Unsupported TGA file");
  if (h.info.Width < 1 || h.info.Height < 1) return SetError(error, "Invalid TGA header");
  return true;
}

// One pixel of true-colour or colour-map data as ARGB; alpha only where the file has it.
QRgb Colour(const uchar* p, int bits, bool alpha) {
  // Five-bit channels are widened by repeating their top bits: 31 gives 248 | 7 = 255, and 16
  // gives 128 | 4 = 132.
  switch (bits) {
    case 15:
    case 16: {
      const quint32 v = Le16(p);
      const int r = int(v >> 10 & 31), g = int(v >> 5 & 31), b = int(v & 31);
      // Only 16-bit values with alpha asked for use the top bit, and a clear bit makes the pixel
      // fully transparent.
      return qRgba(r << 3 | r >> 2, g << 3 | g >> 2, b << 3 | b >> 2,
                   alpha && bits == 16 && !(v & 0x8000) ? 0 : 255);
    }
    case 24: return qRgb(p[2], p[1], p[0]);
    default: return qRgba(p[2], p[1], p[0], alpha ? p[3] : 255);
  }
}

}  // namespace

bool ReadTgaHeader(const uchar* data, size_t size, TTgaInfo& info, QString* error) {
  THeader h;
  if (!ParseHeader(data, size, h, error)) return false;
  info = h.info;
  return true;
}

bool ReadTgaImage(const uchar* data, size_t size, QImage& image, QString* error) {
  image = QImage();
  THeader h;
  if (!ParseHeader(data, size, h, error)) return false;
  const int width = h.info.Width, height = h.info.Height;
  if (!DecodeSizeAllowed(width, height)) return SetError(error, "Picture too large");
  const int base = h.info.ImageType & ~8;
  const bool rle = h.info.ImageType & 8;
  const int bytesPerPixel = (h.info.PixelDepth + 7) / 8;
  // The low four descriptor bits count alpha bits per pixel; zero means any alpha bytes are
  // ignored.
  const int alphaBits = h.descriptor & 15;

  // Pixel data starts after the 18-byte header, the ID field and the colour map.
  size_t pos = 18 + size_t(h.idLength);
  std::vector<QRgb> palette;
  bool alpha = false;
  if (h.mapType == 1) {
    const int entryBytes = (h.mapEntryBits + 7) / 8;
    const size_t mapBytes = size_t(h.mapLength) * size_t(entryBytes);
    if (pos > size || mapBytes > size - pos) return SetError(error, "Truncated TGA file");
    if (base == 1) {
      alpha = h.mapEntryBits == 32 || (h.mapEntryBits == 16 && alphaBits > 0);
      palette.resize(size_t(h.mapLength));
      for (int i = 0; i < h.mapLength; ++i)
        palette[size_t(i)] = Colour(data + pos + size_t(i) * size_t(entryBytes), h.mapEntryBits, alpha);
    }
    // The map is skipped even when the picture is not colour-mapped.
    pos += mapBytes;
  } else {
    alpha = (base == 2 && h.info.PixelDepth == 32 && alphaBits > 0) ||
            (base == 2 && h.info.PixelDepth == 16 && alphaBits > 0) || (base == 3 && h.info.PixelDepth == 16);
  }
  if (pos > size) return SetError(error, "Truncated TGA file");
  const quint64 pixels = quint64(width) * quint64(height);
  const size_t available = size - pos;
  // Checked before anything is allocated: raw data must all be there, and run-length data
  // needs at least one packet of one pixel for every 128 pixels.
  if (!rle && pixels * quint64(bytesPerPixel) > available) return SetError(error, "Truncated TGA file");
  // For 100 x 100 at 24 bits: (10000 + 127) / 128 = 79 packets of 4 bytes, so 316 bytes at the
  // least.
  if (rle && (pixels + 127) / 128 * quint64(1 + bytesPerPixel) > available)
    return SetError(error, "Truncated TGA file");

  QImage out(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (out.isNull()) return SetError(error, "Out of memory");
  const bool rightToLeft = h.descriptor & 0x10;
  const bool topToBottom = h.descriptor & 0x20;
  auto convert = [&](const uchar* p) -> QRgb {
    if (base == 1) {
      // Indices count from the map's first entry; any index outside the palette gives black
      // instead of failing.
      const int index = int(h.info.PixelDepth == 8 ? p[0] : Le16(p)) - h.mapFirst;
      return index >= 0 && size_t(index) < palette.size() ? palette[size_t(index)] : qRgb(0, 0, 0);
    }
    // 16-bit grey carries its alpha in the second byte.
    if (base == 3) return qRgba(p[0], p[0], p[0], h.info.PixelDepth == 16 ? p[1] : 255);
    return Colour(p, h.info.PixelDepth, alpha);
  };

  const uchar* in = data + pos;
  const uchar* const end = data + size;
  quint64 written = 0;
  auto put = [&](QRgb colour) {
    const int row = int(written / quint64(width)), col = int(written % quint64(width));
    // Without the top-to-bottom bit, rows are stored from the bottom, so source row 0 lands on y =
    // height - 1.
    const int y = topToBottom ? row : height - 1 - row;
    const int x = rightToLeft ? width - 1 - col : col;
    reinterpret_cast<QRgb*>(out.scanLine(y))[x] = colour;
    ++written;
  };
  while (written < pixels) {
    if (!rle) {
      put(convert(in));
      in += bytesPerPixel;
      continue;
    }
    if (in >= end) return SetError(error, "Truncated TGA file");
    const int packet = *in++;
    const quint64 count = quint64(packet & 0x7F) + 1;
    // A packet covers 1 to 128 pixels; take clamps it to the pixels still missing, so a last
    // packet that runs past the picture writes nothing outside it.
    const quint64 take = count < pixels - written ? count : pixels - written;
    if (packet & 0x80) {
      if (end - in < bytesPerPixel) return SetError(error, "Truncated TGA file");
      const QRgb colour = convert(in);
      in += bytesPerPixel;
      for (quint64 i = 0; i < take; ++i) put(colour);
    } else {
      // A raw packet's bytes are checked in full, including those beyond the picture, and those
      // are then skipped.
      if (quint64(end - in) < count * quint64(bytesPerPixel)) return SetError(error, "Truncated TGA file");
      for (quint64 i = 0; i < take; ++i, in += bytesPerPixel) put(convert(in));
      in += (count - take) * quint64(bytesPerPixel);
    }
  }
  image = alpha ? out.convertToFormat(QImage::Format_ARGB32_Premultiplied) : out;
  return !image.isNull();
}
