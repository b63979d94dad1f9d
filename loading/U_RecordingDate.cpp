#include "loading/U_RecordingDate.h"

#include "Common/U_DateTime.h"
#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "loading/U_Exiv2Init.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>
#include <memory>
#include <mutex>

double ExifDateTimeToDateTime(const QString& text) {
  const QDateTime dt = QDateTime::fromString(text.trimmed().left(19),
                                             QStringLiteral("yyyy:MM:dd HH:mm:ss"));
  if (!dt.isValid()) return 0;
  return DateTimeToDays(dt.date(), dt.time());
}

namespace {

// Opens the picture with Exiv2 and hands its EXIF block to read; 0 when the file cannot be
// read or read finds nothing.
template <class TRead>
double WithExif(const QString& path, TRead read) {
  InitExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    if (!image.get()) return 0;
    image->readMetadata();
    return read(image->exifData());
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

double ReadRecordingDate(const QString& path) {
  return WithExif(path, [](const Exiv2::ExifData& exif) -> double {
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.DateTime"));
    if (it == exif.end()) return 0;
    return ExifDateTimeToDateTime(QString::fromStdString(it->toString()));
  });
}

namespace {

// "45" after a capture second is 0.45 s; anything but digits is no fraction.
double SubSeconds(const Exiv2::ExifData& exif) {
  const auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.SubSecTimeOriginal"));
  if (it == exif.end()) return 0;
  const QString digits = QString::fromStdString(it->toString()).trimmed();
  bool ok = false;
  const double fraction = QString(QStringLiteral("0.") + digits).toDouble(&ok);
  return ok && !digits.isEmpty() && !digits.startsWith(QLatin1Char('-')) ? fraction : 0;
}

double ReadDateTimeOriginal(const QString& path) {
  return WithExif(path, [](const Exiv2::ExifData& exif) -> double {
    for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Image.DateTimeOriginal"}) {
      const auto it = exif.findKey(Exiv2::ExifKey(key));
      if (it == exif.end()) continue;
      const double days = ExifDateTimeToDateTime(QString::fromStdString(it->toString()));
      if (days != 0) return days + SubSeconds(exif) / 86400.0;
    }
    return 0;
  });
}

// The capture time LibRaw finds in a RAW file that Exiv2 does not read (Canon's CR3, kept
// in ISO boxes). LibRaw turned the camera's wall-clock text into seconds with the local
// zone; the local zone turns it back.
double ReadRawTimestamp(const QString& path) {
  if (!IsRawExtension(ExtractFileExt(path))) return 0;
  // One parse at a time: the plain LibRaw build is not promised to be thread-safe.
  static std::mutex lock;
  const std::lock_guard<std::mutex> hold(lock);
  try {
    auto raw = std::make_unique<LibRaw>();
    // Read even when LibRaw refuses the file afterwards (a CR3 whose picture data it does
    // not know): the date came from the metadata it had parsed by then.
    raw->open_file(QFile::encodeName(path).constData());
    const time_t stamp = raw->imgdata.other.timestamp;
    if (stamp <= 0) return 0;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(stamp);
    return DateTimeToDays(local.date(), local.time());
  } catch (...) {
    return 0;
  }
}

}  // namespace

double ReadCaptureTime(const QString& path) {
  if (const double taken = ReadDateTimeOriginal(path); taken != 0) return taken;
  if (const double taken = ReadRawTimestamp(path); taken != 0) return taken;
  const QDateTime written = QFileInfo(path).lastModified();
  return written.isValid() ? DateTimeToDays(written.date(), written.time()) : 0;
}
