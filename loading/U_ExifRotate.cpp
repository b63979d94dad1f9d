#include "loading/U_ExifRotate.h"

#include "loading/U_Exiv2Init.h"
#include "platform/U_SafeFile.h"

#include <QFile>
#include <exiv2/exiv2.hpp>

int RotatedOrientation(int old, bool counterClockwise) {
  // Indexed by the old value; 0 stands for a missing tag and turns like 1.
  static constexpr int kCounterClockwise[9] = {8, 8, 5, 6, 7, 4, 1, 2, 3};
  static constexpr int kClockwise[9] = {6, 6, 7, 8, 5, 2, 3, 4, 1};
  if (old > 8) return old;
  const int row = old < 0 ? 0 : old;
  return counterClockwise ? kCounterClockwise[row] : kClockwise[row];
}

TRotateResult RotateJpegOrientation(const QString& path, bool counterClockwise, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return TRotateResult::NoExif;
  QByteArray jpeg = file.readAll();
  file.close();

  InitExiv2();
  const auto* bytes = reinterpret_cast<const Exiv2::byte*>(jpeg.constData());
  const long size = static_cast<long>(jpeg.size());
  Exiv2::Image::AutoPtr image;
  try {
    // A PNG or a TIFF named .jpg has EXIF too, but its orientation is not ours to rewrite.
    if (Exiv2::ImageFactory::getType(bytes, size) != Exiv2::ImageType::jpeg)
      return TRotateResult::NoExif;
    image = Exiv2::ImageFactory::open(bytes, size);
    if (!image.get()) return TRotateResult::NoExif;
    image->readMetadata();
  } catch (const std::exception&) {
    return TRotateResult::NoExif;
  }

  try {
    // Writing the packet as it was read keeps other programs' XMP byte for byte.
    image->writeXmpFromPacket(true);
    Exiv2::ExifData& exif = image->exifData();
    const Exiv2::ExifKey key("Exif.Image.Orientation");
    const auto it = exif.findKey(key);
    const bool present = it != exif.end() && it->count() > 0;
    const int old = present ? static_cast<int>(it->toLong()) : 0;
    const int turned = RotatedOrientation(old, counterClockwise);
    // An unknown value is left as it is stored, whatever its type.
    if (turned != old) exif[key.key()] = static_cast<uint16_t>(turned);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf data = io.read(static_cast<long>(io.size()));
    jpeg = QByteArray(reinterpret_cast<const char*>(data.pData_), data.size_);
  } catch (const std::exception& e) {
    if (error) *error = QString::fromLocal8Bit(e.what());
    return TRotateResult::WriteFailed;
  }
  return ReplaceFileContent(path, jpeg, error) ? TRotateResult::Ok : TRotateResult::WriteFailed;
}
