/*
 * Decodes JPEG 2000 data from memory into a QImage through OpenJPEG. TSession binds the buffer to
 * an OpenJPEG stream through the memory callbacks, creates the codec and reads the header.
 * ReadJp2Header uses one session for the size and component count. DecodeJp2 checks those against
 * size limits, opens a second session, picks a resolution level from the size hint and decodes.
 * Sample then maps each component to eight bits, and the pixel loop builds grey or colour pixels,
 * with alpha where there is one.
 */
#include "loading/U_Jp2Decoder.h"

#include "loading/U_BitmapOps.h"

#include <algorithm>
#include <cstring>
#include <openjpeg.h>

namespace {

// OpenJPEG keeps every sample as a 32-bit integer; this bounds those buffers (480 MB).
constexpr qint64 kMaxSamples = 120'000'000;

// Read position over a borrowed buffer; data must outlive the session that uses it.
struct TMemoryStream {
  const uchar* data;
  size_t size;
  size_t pos;
};

OPJ_SIZE_T ReadMemory(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* m = static_cast<TMemoryStream*>(user);
  // At or past the end, the all-ones size is returned to signal end of stream rather than zero
  // bytes read.
  if (m->pos >= m->size) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min<size_t>(count, m->size - m->pos);
  std::memcpy(buffer, m->data + m->pos, n);
  m->pos += n;
  return n;
}

OPJ_OFF_T SkipMemory(OPJ_OFF_T count, void* user) {
  auto* m = static_cast<TMemoryStream*>(user);
  // Skips are clamped to the buffer, and the distance actually moved is returned, negative when
  // going back; skipping 100 with 40 bytes left moves 40.
  if (count < 0) {
    const size_t back = std::min<size_t>(size_t(-count), m->pos);
    m->pos -= back;
    return -OPJ_OFF_T(back);
  }
  const size_t n = std::min<size_t>(size_t(count), m->size - m->pos);
  m->pos += n;
  return OPJ_OFF_T(n);
}

OPJ_BOOL SeekMemory(OPJ_OFF_T to, void* user) {
  auto* m = static_cast<TMemoryStream*>(user);
  // Seeking to exactly size is allowed and leaves the next read at the end.
  if (to < 0 || size_t(to) > m->size) return OPJ_FALSE;
  m->pos = size_t(to);
  return OPJ_TRUE;
}

void KeepMessage(const char* message, void* user) {
  auto* text = static_cast<QString*>(user);
  // Only the first error is kept; later ones do not overwrite it.
  if (text->isEmpty()) *text = QString::fromLocal8Bit(message).trimmed();
}

void Ignore(const char*, void*) {}

// Owns the OpenJPEG objects of one decode.
struct TSession {
  TMemoryStream memory{};
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  QString message;

  // Freed in reverse order of creation; each pointer may still be null when Open failed early.
  ~TSession() {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  }

  // The address of the memory member is handed to the stream, so an opened session must not be
  // copied or moved.
  bool Open(const uchar* data, size_t size, bool codestream) {
    memory = {data, size, 0};
    stream = opj_stream_create(64 * 1024, OPJ_TRUE);
    codec = opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (!stream || !codec) return false;
    // No free function is given, because the session itself owns memory.
    opj_stream_set_user_data(stream, &memory, nullptr);
    opj_stream_set_user_data_length(stream, size);
    opj_stream_set_read_function(stream, ReadMemory);
    opj_stream_set_skip_function(stream, SkipMemory);
    opj_stream_set_seek_function(stream, SeekMemory);
    opj_set_error_handler(codec, KeepMessage, &message);
    opj_set_warning_handler(codec, Ignore, nullptr);
    opj_set_info_handler(codec, Ignore, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // Reads the main header only; image then holds sizes and components but no samples until
    // opj_decode.
    return opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image) && image;
  }
};

int Resolutions(opj_codec_t* codec) {
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
  if (!info) return 1;
  // Takes the resolution count of the first component in the default tile; without that
  // information it gives 1, so no level can be dropped.
  int n = info->m_default_tile_info.tccp_info ? int(info->m_default_tile_info.tccp_info[0].numresolutions) : 1;
  opj_destroy_cstr_info(&info);
  return std::max(n, 1);
}

// Drops the most levels that still leave the picture at least the hint's size, capped at
// resolutions - 1. Width 4000 with hint width 900 gives f = 0.225; halves 0.5 and 0.25 stay at or
// above it and 0.125 does not, so r = 2 and 1000 pixels are decoded.
int Reduction(int width, int height, QSize hint, int resolutions) {
  if (hint.width() <= 0 && hint.height() <= 0) return 0;
  double f = 1e9;
  if (hint.width() > 0) f = double(hint.width()) / width;
  // With both sides hinted the smaller ratio wins, so neither side drops below its hint.
  if (hint.height() > 0) f = std::min(f, double(hint.height()) / height);
  int r = 0;
  while (r + 1 < resolutions && 1.0 / double(1 << (r + 1)) >= f) ++r;
  return r;
}

// A sample scaled to eight bits.
inline int Sample(const opj_image_comp_t& c, int x, int y, int width, int height) {
  // A subsampled component is smaller than the picture, so coordinates are scaled to its own grid:
  // for width 200 and a 100-wide plane, x = 101 reads column 50.
  const int cx = c.w == OPJ_UINT32(width) ? x : int(qint64(x) * c.w / width);
  const int cy = c.h == OPJ_UINT32(height) ? y : int(qint64(y) * c.h / height);
  int v = c.data[qint64(cy) * c.w + cx];
  // Signed samples are shifted by half their range: 8-bit values from -128 to 127 become 0 to 255.
  if (c.sgnd) v += 1 << (c.prec - 1);
  // Precision is scaled to eight bits: 12-bit 4095 becomes 255, and 4-bit 15 becomes 240.
  if (c.prec > 8) v >>= c.prec - 8;
  else if (c.prec < 8) v <<= 8 - c.prec;
  return std::clamp(v, 0, 255);
}

}  // namespace

bool IsJp2Data(const uchar* data, size_t size, bool* codestream) {
  static const uchar kBox[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static const uchar kStream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  // The boxed file's signature is checked first, then the opening of a bare codestream.
  if (data && size >= 12 && std::memcmp(data, kBox, 12) == 0) {
    if (codestream) *codestream = false;
    return true;
  }
  if (data && size >= 4 && std::memcmp(data, kStream, 4) == 0) {
    if (codestream) *codestream = true;
    return true;
  }
  return false;
}

bool ReadJp2Header(const uchar* data, size_t size, TJp2Info& info, QString* error) {
  info = TJp2Info();
  if (!IsJp2Data(data, size, &info.Codestream)) {
    if (error) *error = QStringLiteral("Not a JPEG 2000 file");
    return false;
  }
  // The session is destroyed at return; only the header values are copied out.
  TSession s;
  if (!s.Open(data, size, info.Codestream)) {
    if (error) *error = s.message.isEmpty() ? QStringLiteral("Invalid JPEG 2000 file") : s.message;
    return false;
  }
  info.Width = int(s.image->x1 - s.image->x0);
  info.Height = int(s.image->y1 - s.image->y0);
  info.Components = int(s.image->numcomps);
  return info.Width > 0 && info.Height > 0;
}

TJp2Status DecodeJp2(const uchar* data, size_t size, QSize sizeHint, QImage& image,
                     TJp2Info* infoOut, const std::atomic<bool>* abort, QString* error) {
  // image is cleared first, so every failure returns a null image.
  image = QImage();
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return TJp2Status::Failed;
  };
  TJp2Info info;
  // The header is read in a session of its own; the decode then opens a second session, which
  // reads the header again.
  if (!ReadJp2Header(data, size, info, error)) return TJp2Status::Failed;
  if (infoOut) *infoOut = info;
  if (info.Components < 1) return fail(QStringLiteral("Invalid JPEG 2000 file"));
  // The sample bound counts at most four components, as only four are decoded: 10000 x 10000 x 3 =
  // 300 million exceeds 120 million and fails.
  if (!DecodeSizeAllowed(info.Width, info.Height) ||
      qint64(info.Width) * info.Height * std::min(info.Components, 4) > kMaxSamples)
    return fail(QStringLiteral("Picture too large"));

  TSession s;
  if (!s.Open(data, size, info.Codestream))
    return fail(s.message.isEmpty() ? QStringLiteral("Invalid JPEG 2000 file") : s.message);
  const int reduce = Reduction(info.Width, info.Height, sizeHint, Resolutions(s.codec));
  // Set before opj_decode, so OpenJPEG leaves out the finer levels and comps come out at the
  // smaller size.
  if (reduce > 0) opj_set_decoded_resolution_factor(s.codec, static_cast<OPJ_UINT32>(reduce));
  // Components beyond the first four are not shown; they need not be decoded.
  if (s.image->numcomps > 4) {
    OPJ_UINT32 wanted[4] = {0, 1, 2, 3};
    opj_set_decoded_components(s.codec, 4, wanted, OPJ_FALSE);
  }
  if (abort && abort->load()) {
    if (error) *error = QStringLiteral("Aborted");
    return TJp2Status::Aborted;
  }
  if (!opj_decode(s.codec, s.stream, s.image) || !opj_end_decompress(s.codec, s.stream))
    return fail(s.message.isEmpty() ? QStringLiteral("Invalid JPEG 2000 file") : s.message);
  // A request that arrives during the decode discards the finished result.
  if (abort && abort->load()) {
    if (error) *error = QStringLiteral("Aborted");
    return TJp2Status::Aborted;
  }

  const opj_image_t* img = s.image;
  const int n = int(std::min<OPJ_UINT32>(img->numcomps, 4));
  // The decoded size is that of the first component (reduced when a level was dropped).
  const int width = int(img->comps[0].w), height = int(img->comps[0].h);
  if (width <= 0 || height <= 0) return fail(QStringLiteral("Invalid JPEG 2000 file"));
  for (int i = 0; i < n; ++i) {
    const opj_image_comp_t& c = img->comps[i];
    // Each component used must have samples and a precision from 1 to 31, which keeps the shifts
    // in Sample within an int.
    if (!c.data || c.w == 0 || c.h == 0 || c.prec < 1 || c.prec > 31)
      return fail(QStringLiteral("Invalid JPEG 2000 file"));
  }
  // Two components are grey plus alpha, four are colour plus alpha; one or three have no alpha.
  const bool colour = n >= 3;
  const bool alpha = n == 2 || n == 4;
  // Only sYCC colour is converted; any other colour space is taken as RGB.
  const bool ycc = colour && img->color_space == OPJ_CLRSPC_SYCC;
  QImage out(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (out.isNull()) return fail(QStringLiteral("Out of memory"));
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < width; ++x) {
      int r = Sample(img->comps[0], x, y, width, height), g = r, b = r;
      if (colour) {
        g = Sample(img->comps[1], x, y, width, height);
        b = Sample(img->comps[2], x, y, width, height);
        if (ycc) {
          // Chroma is centred on 128; adding 0.5 rounds before truncation, and each result is
          // clamped.
          const double yy = r, cb = g - 128.0, cr = b - 128.0;
          r = std::clamp(int(yy + 1.402 * cr + 0.5), 0, 255);
          g = std::clamp(int(yy - 0.344136 * cb - 0.714136 * cr + 0.5), 0, 255);
          b = std::clamp(int(yy + 1.772 * cb + 0.5), 0, 255);
        }
      }
      // Alpha is the last component used: index 1 for grey and 3 for colour.
      const int a = alpha ? Sample(img->comps[n - 1], x, y, width, height) : 255;
      line[x] = qRgba(r, g, b, a);
    }
  }
  // qRgba stores straight alpha, so a picture with alpha is converted to premultiplied form before
  // it is returned.
  image = alpha ? out.convertToFormat(QImage::Format_ARGB32_Premultiplied) : out;
  return TJp2Status::Ok;
}
