#include "loading/U_RecordingDate.h"

#include "Common/U_DateTime.h"
#include "loading/U_Exiv2Init.h"

#include <QDateTime>
#include <QFile>
#include <exiv2/exiv2.hpp>

double ExifDateTimeToDateTime(const QString& text) {
  const QDateTime dt = QDateTime::fromString(text.trimmed().left(19),
                                             QStringLiteral("yyyy:MM:dd HH:mm:ss"));
  if (!dt.isValid()) return 0;
  return DateTimeToDays(dt.date(), dt.time());
}

double ReadRecordingDate(const QString& path) {
  InitExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    if (!image.get()) return 0;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.DateTime"));
    if (it == exif.end()) return 0;
    return ExifDateTimeToDateTime(QString::fromStdString(it->toString()));
  } catch (const std::exception&) {
    return 0;
  }
}
