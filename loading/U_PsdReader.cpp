/*
 * Parses a PSD or PSB file held in memory. The header is checked first. A bounds-checked cursor
 * then skips the colour-mode data, image resources and layer section by their length fields to
 * reach the merged picture. Its channels are stored one after another, so each pixel is built over
 * several passes: channel 0 sets it and later channels OR their bytes in. CMYK is converted only
 * after all four channels are in place. PackBits rows are expanded into a reused row buffer.
 */
#include "loading/U_PsdReader.h"

#include "loading/U_BitmapOps.h"

#include <QByteArray>
#include <cstring>
#include <vector>

namespace {

// Big-endian: bytes 0x01 0x02 give 258.
quint64 Be(const uchar* p, int bytes) {
  quint64 v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

struct TReader {
  const uchar* data;
  size_t size;
  size_t pos = 0;

  // Written as n <= size - pos so that a huge n cannot wrap around as pos + n could; pos never
  // passes size.
  bool Has(quint64 n) const { return n <= size - pos; }
  bool Read(int bytes, quint64& v) {
    if (!Has(quint64(bytes))) return false;
    v = Be(data + pos, bytes);
    pos += size_t(bytes);
    return true;
  }
  bool Skip(quint64 n) {
    if (!Has(n)) return false;
    pos += size_t(n);
    return true;
  }
};

bool SetError(QString* error, const char* text) {
  if (error) *error = QString::fromLatin1(text);
  return false;
}

TPsdStatus Failure(QString* error, const char* text) {
  SetError(error, text);
  return TPsdStatus::Failed;
}

// PackBits into out; false when the input runs out before the row is complete.
bool UnpackBits(const uchar* in, size_t inLength, uchar* out, size_t outLength) {
  size_t i = 0, o = 0;
  while (o < outLength) {
    if (i >= inLength) return false;
    // A signed header byte. 0 to 127 copies the next n+1 bytes. -1 to -127 repeats the next byte
    // 1-n times (-3 gives 4 copies). -128 is passed over.
    const int n = static_cast<signed char>(in[i++]);
    if (n >= 0) {
      const size_t count = size_t(n) + 1;
      if (count > inLength - i || count > outLength - o) return false;
      std::memcpy(out + o, in + i, count);
      i += count;
      o += count;
    } else if (n != -128) {
      const size_t count = size_t(1 - n);
      if (i >= inLength || count > outLength - o) return false;
      std::memset(out + o, in[i++], count);
      o += count;
    }
  }
  return true;
}

}  // namespace

bool ReadPsdHeader(const uchar* data, size_t size, TPsdInfo& info, QString* error) {
  info = TPsdInfo();
  // The 26 fixed bytes hold the signature, version, channels, height, width, depth and mode at the
  // offsets read below; bytes 6 to 11 are not read.
  if (!data || size < 26) return SetError(error, "Not a PSD file");
  if (std::memcmp(data, "8BPS", 4) != 0) return SetError(error, "Not a PSD file");
  info.Version = int(Be(data + 4, 2));
  info.Channels = int(Be(data + 12, 2));
  // Clamped so that a value above INT32_MAX cannot turn negative in int; the side limits below
  // then reject it.
  info.Height = int(qMin<quint64>(Be(data + 14, 4), INT32_MAX));
  info.Width = int(qMin<quint64>(Be(data + 18, 4), INT32_MAX));
  info.Depth = int(Be(data + 22, 2));
  info.ColorMode = int(Be(data + 24, 2));
  if (info.Version != 1 && info.Version != 2) return SetError(error, "Unsupported PSD version");
  const int maxSide = info.Version == 1 ? 30000 : 300000;
  if (info.Channels < 1 || info.Channels > 56 || info.Width < 1 || info.Height < 1 ||
      info.Width > maxSide || info.Height > maxSide)
    return SetError(error, "Invalid PSD header");
  if (info.Depth != 1 && info.Depth != 8 && info.Depth != 16 && info.Depth != 32)
    return SetError(error, "Invalid PSD header");
  return true;
}

TPsdStatus ReadPsdImage(const uchar* data, size_t size, QImage& image, TPsdInfo* infoOut,
                        const std::atomic<bool>* abort, QString* error) {
  image = QImage();
  TPsdInfo info;
  if (!ReadPsdHeader(data, size, info, error)) return TPsdStatus::Failed;
  if (infoOut) *infoOut = info;

  int used = 0;  // channels the merged picture is made of
  switch (info.ColorMode) {
    // Bitmap mode is read only at 1 bit and indexed only at 8. Grey, duotone, RGB and CMYK use
    // their first one, three or four channels and ignore any further ones. Multichannel, Lab and
    // unknown modes give 0.
    case 0: used = info.Depth == 1 ? 1 : 0; break;
    case 1:
    case 8: used = 1; break;
    case 2: used = info.Depth == 8 ? 1 : 0; break;
    case 3: used = 3; break;
    case 4: used = 4; break;
    default: break;
  }
  // This also rejects 32-bit pictures in every mode except bitmap, which is already tied to 1 bit.
  if (used == 0 || (info.ColorMode != 0 && info.Depth != 8 && info.Depth != 16))
    return Failure(error, "Unsupported PSD colour mode");
  if (used > info.Channels) return Failure(error, "Invalid PSD header");
  if (!DecodeSizeAllowed(info.Width, info.Height)) return Failure(error, "Picture too large");

  // Reading starts after the header. Three sections follow, each a length and then that many
  // bytes: colour-mode data, image resources, and the layer section, whose length is 8 bytes wide
  // in a PSB.
  TReader r{data, size, 26};
  quint64 length = 0;
  if (!r.Read(4, length)) return Failure(error, "Truncated PSD file");
  // An indexed picture's palette sits here as 256 reds, 256 greens and then 256 blues, which is
  // how the lookup below indexes it.
  const size_t colourData = r.pos;
  if (info.ColorMode == 2 && length < 768) return Failure(error, "Invalid PSD palette");
  if (!r.Skip(length)) return Failure(error, "Truncated PSD file");
  if (!r.Read(4, length) || !r.Skip(length)) return Failure(error, "Truncated PSD file");
  if (!r.Read(info.Version == 1 ? 4 : 8, length) || !r.Skip(length))
    return Failure(error, "Truncated PSD file");
  quint64 compression = 0;
  if (!r.Read(2, compression)) return Failure(error, "Truncated PSD file");
  if (compression > 1) return Failure(error, "Unsupported PSD compression");

  const quint64 width = quint64(info.Width), height = quint64(info.Height);
  // A 1-bit row packs eight pixels per byte, rounded up, so 10 pixels take 2 bytes; a 16-bit row
  // takes twice its width.
  const quint64 rowBytes = info.Depth == 1 ? (width + 7) / 8 : width * quint64(info.Depth / 8);
  const quint64 rows = quint64(info.Channels) * height;  // rows of all channels, in order
  const int countBytes = info.Version == 1 ? 2 : 4;
  const uchar* counts = nullptr;
  if (compression == 0) {
    if (quint64(used) * height * rowBytes > size - r.pos) return Failure(error, "Truncated PSD file");
  } else {
    // PackBits needs at least two bytes for every 128 bytes of a row; a file with less data
    // than that cannot hold the picture, however it claims to be compressed.
    const quint64 minimumRow = (rowBytes + 127) / 128 * 2;
    // For example, an 8-bit row 1280 wide is 10 chunks of 128 bytes, so it needs at least 20
    // bytes.
    if (rows * quint64(countBytes) + quint64(used) * height * minimumRow > size - r.pos)
      return Failure(error, "Truncated PSD file");
    // The count table covers every channel's rows, the unused ones too, so it is skipped in full.
    if (rows * quint64(countBytes) > size - r.pos) return Failure(error, "Truncated PSD file");
    counts = data + r.pos;
    r.pos += size_t(rows * quint64(countBytes));
    quint64 needed = 0;
    // Only the rows of the used channels are summed, because only they are decoded; they come
    // first, in the order the table lists them.
    for (quint64 i = 0; i < quint64(used) * height; ++i)
      needed += Be(counts + i * quint64(countBytes), countBytes);
    if (needed > size - r.pos) return Failure(error, "Truncated PSD file");
  }

  QImage out(info.Width, info.Height, QImage::Format_RGB32);
  if (out.isNull()) return Failure(error, "Out of memory");
  std::vector<uchar> row(static_cast<size_t>(rowBytes));
  const uchar* palette = data + colourData;
  const uchar* next = data + r.pos;
  const int bytesPerSample = info.Depth == 16 ? 2 : 1;

  for (int c = 0; c < used; ++c) {
    for (int y = 0; y < info.Height; ++y) {
      if (abort && abort->load(std::memory_order_relaxed)) {
        SetError(error, "Aborted");
        return TPsdStatus::Aborted;
      }
      const uchar* src = next;
      if (compression == 0) {
        next += rowBytes;
      } else {
        // Each count is the compressed length of its row. next moves on by it even when unpacking
        // fails, which keeps later rows aligned.
        const quint64 n = Be(counts + (quint64(c) * height + quint64(y)) * quint64(countBytes),
                             countBytes);
        if (!UnpackBits(next, size_t(n), row.data(), row.size()))
          std::memset(row.data(), 0, row.size());  // a damaged row shows black; the rest stays
        next += n;
        src = row.data();
      }
      auto* line = reinterpret_cast<quint32*>(out.scanLine(y));
      if (info.ColorMode == 0) {
        for (int x = 0; x < info.Width; ++x)
          line[x] = (src[x >> 3] >> (7 - (x & 7)) & 1) ? 0xFF000000u : 0xFFFFFFFFu;
        continue;
      }
      for (int x = 0; x < info.Width; ++x) {
        const quint32 v = src[x * bytesPerSample];  // the high byte of a 16-bit sample
        switch (info.ColorMode) {
          case 1:
          case 8: line[x] = 0xFF000000u | v << 16 | v << 8 | v; break;
          case 2:
            // v is at most 255, so 512 + v stays inside the 768 palette bytes checked above.
            line[x] = 0xFF000000u | quint32(palette[v]) << 16 | quint32(palette[256 + v]) << 8 |
                      palette[512 + v];
            break;
          case 3:
            // Channel 0 sets opaque alpha and red; green and blue are ORed in on later passes, so
            // the channels must be decoded in order.
            if (c == 0) line[x] = 0xFF000000u | v << 16;
            else line[x] |= v << (c == 1 ? 8 : 0);
            break;
          default:  // CMYK: gathered in the four bytes of the pixel, converted below
            // C, M and Y go into the red, green and blue bytes and K into the top byte; the loop
            // below reads K and replaces it with opaque alpha.
            if (c == 0) line[x] = v << 16;
            else line[x] |= v << (c == 1 ? 8 : c == 2 ? 0 : 24);
            break;
        }
      }
    }
  }
  if (info.ColorMode == 4) {
    // Photoshop stores the inks inverted: 255 is no ink.
    for (int y = 0; y < info.Height; ++y) {
      auto* line = reinterpret_cast<quint32*>(out.scanLine(y));
      for (int x = 0; x < info.Width; ++x) {
        const quint32 p = line[x], k = p >> 24;
        // Each colour byte is scaled by K with rounding: 200 under K 128 gives (25600 + 127) / 255
        // = 100.
        const quint32 red = ((p >> 16 & 0xFF) * k + 127) / 255,
                      green = ((p >> 8 & 0xFF) * k + 127) / 255,
                      blue = ((p & 0xFF) * k + 127) / 255;
        line[x] = 0xFF000000u | red << 16 | green << 8 | blue;
      }
    }
  }
  image = out;
  return TPsdStatus::Ok;
}
