// The WebP side of the reduced decodes: libwebp scales while it decodes, and its incremental
// decoder takes the file a chunk at a time so that an abort is seen between chunks.

#include "loading/U_BitmapOps.h"
#include "loading/U_ReducedDecode.h"

#include <QColorSpace>
#include <QFile>
#include <QtEndian>
#include <webp/decode.h>

namespace {

// Compressed bytes handed to the decoder between two looks at the abort flag: a few
// milliseconds of decoding.
constexpr qsizetype kChunk = 32 * 1024;

// The ICC profile of an extended-format file (its "ICCP" chunk), or nothing.
QByteArray IccProfile(const QByteArray& file) {
  if (file.size() < 30 || file.mid(12, 4) != "VP8X") return {};
  qsizetype at = 12;
  while (at + 8 <= file.size()) {
    const quint32 length = qFromLittleEndian<quint32>(file.constData() + at + 4);
    if (file.mid(at, 4) == "ICCP") return file.mid(at + 8, qsizetype(length));
    at += 8 + qsizetype(length) + (length & 1);
  }
  return {};
}

const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "Out of memory";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "Truncated WebP file";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "Unsupported WebP feature";
    default: return "Invalid WebP data";
  }
}

}  // namespace

TReducedStatus DecodeWebpReduced(const QString& path, const TReducedRequest& request,
                                 TReducedPicture& picture, QString* error) {
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return TReducedStatus::Failed;
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  if (file.size() > (1LL << 30)) return fail(QStringLiteral("File too large"));
  const QByteArray data = file.readAll();
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail(QStringLiteral("Unsupported WebP library"));
  const VP8StatusCode header = WebPGetFeatures(bytes, size_t(data.size()), &config.input);
  if (header != VP8_STATUS_OK) return fail(QString::fromLatin1(StatusText(header)));
  // Animations are the general decoder's: it shows their first frame.
  if (config.input.has_animation) return TReducedStatus::NotHandled;
  const QSize stored(config.input.width, config.input.height);
  if (!DecodeSizeAllowed(stored.width(), stored.height())) return fail(QStringLiteral("Picture too large"));

  const int factor = ReductionFactor(stored, request.Hint);
  const QSize size((stored.width() + factor - 1) / factor, (stored.height() + factor - 1) / factor);
  const bool alpha = config.input.has_alpha;
  QImage image(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (image.isNull()) return fail(QStringLiteral("Out of memory"));
  if (factor > 1) {
    config.options.use_scaling = 1;
    config.options.scaled_width = size.width();
    config.options.scaled_height = size.height();
    // What the smoothing filter and the finer colour upsampling add is gone once the
    // picture is averaged down; skipping them saves a good part of the decode.
    config.options.bypass_filtering = 1;
    config.options.no_fancy_upsampling = 1;
  }
  // Straight into the picture's memory, in its byte order.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  config.output.colorspace = alpha ? MODE_bgrA : MODE_BGRA;
#else
  config.output.colorspace = alpha ? MODE_Argb : MODE_ARGB;
#endif
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.bits();
  config.output.u.RGBA.stride = int(image.bytesPerLine());
  config.output.u.RGBA.size = size_t(image.sizeInBytes());

  WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
  if (!decoder) return fail(QStringLiteral("Out of memory"));
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  bool aborted = false;
  for (qsizetype given = 0; given < data.size() && status == VP8_STATUS_SUSPENDED;) {
    if (request.Abort && request.Abort->load(std::memory_order_relaxed)) {
      aborted = true;
      break;
    }
    given = std::min(data.size(), given + kChunk);
    status = WebPIUpdate(decoder, bytes, size_t(given));
  }
  WebPIDelete(decoder);
  WebPFreeDecBuffer(&config.output);
  if (aborted) {
    if (error) *error = QStringLiteral("Aborted");
    return TReducedStatus::Aborted;
  }
  if (status == VP8_STATUS_SUSPENDED) return fail(QString::fromLatin1(StatusText(VP8_STATUS_NOT_ENOUGH_DATA)));
  if (status != VP8_STATUS_OK) return fail(QString::fromLatin1(StatusText(status)));
  const QByteArray icc = IccProfile(data);
  if (!icc.isEmpty()) {
    const QColorSpace space = QColorSpace::fromIccProfile(icc);
    if (space.isValid()) image.setColorSpace(space);
  }
  picture.Image = std::move(image);
  picture.Stored = stored;
  picture.Orientation = 1;
  return TReducedStatus::Ok;
}
