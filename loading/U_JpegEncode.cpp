/*
 * Turns a QImage into JPEG bytes through TurboJPEG. The picture is brought to RGB32 and handed to
 * tjCompress2 with the pixel layout that matches the processor's byte order, and the library's
 * output buffer is copied into a QByteArray. TCompressor ties the handle to the scope, so its
 * destructor frees the handle on each return after it is made.
 */
#include "loading/U_JpegEncode.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace {

struct TCompressor {
  tjhandle Handle = tjInitCompress();
  ~TCompressor() {
    if (Handle) tjDestroy(Handle);
  }
};

}  // namespace

QByteArray CompressJpeg(const QImage& picture, int quality, QString* error) {
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return QByteArray();
  };
  if (picture.isNull()) return fail(QStringLiteral("No picture to encode"));
  // RGB32 is one 32-bit word a pixel, 0xffRRGGBB: its byte order in memory follows the
  // processor's.
  const QImage rgb = picture.format() == QImage::Format_RGB32
                         ? picture
                         : picture.convertToFormat(QImage::Format_RGB32);
  constexpr int pixelFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRX : TJPF_XRGB;
  TCompressor tj;
  if (!tj.Handle) return fail(QString::fromLocal8Bit(tjGetErrorStr2(nullptr)));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj.Handle, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()),
                             rgb.height(), pixelFormat, &out, &size, TJSAMP_420,
                             std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT);
  // Taken before rc is checked, so that whatever buffer tjCompress2 left in out is freed on
  // failure as well as after the copy.
  const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (rc != 0) return fail(QString::fromLocal8Bit(tjGetErrorStr2(tj.Handle)));
  return QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
}
