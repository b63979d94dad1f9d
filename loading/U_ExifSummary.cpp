/*
 * Builds the four text lines of the EXIF panel from a parameter set: a camera and lens heading,
 * the shot settings, the exposure, metering, flash and white balance modes, and a size line with
 * date, colour space and serial number. Empty fields and codes not listed in the switches are left
 * out rather than shown as unknown. Items are appended with a trailing ", " and
 * StripTrailingSeparator removes the last one. The numbers are formatted by the U_PhotoNumbers
 * helpers.
 */
#include "loading/U_ExifSummary.h"

#include "loading/U_PhotoNumbers.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace {

// Trimmed both before and after removing one NUL, so blanks on either side of it go too: "EOS \0"
// becomes "EOS \0", then "EOS ", then "EOS".
QString TrimCameraText(QString s) {
  s = s.trimmed();
  if (s.endsWith(QChar(0))) s.chop(1);
  return s.trimmed();
}

// The user's short date and long time, without the time zone that Qt's long format adds
// (the photo's time is local to the camera, not to this machine).
QString DateTimeText(double dateTime) {
  // The value counts days, with the time of day as the fraction. A fraction of 0.75 gives 64800
  // seconds, which is 18:00:00. Using floor keeps the day right for negative values as well.
  const qint64 days = static_cast<qint64>(std::floor(dateTime));
  const int seconds = static_cast<int>(std::llround((dateTime - days) * 86400.0));
  const QDateTime dt(QDate(1899, 12, 30).addDays(days), QTime(0, 0).addSecs(seconds % 86400));
  const QLocale locale;
  QString text = locale.toString(dt.date(), QLocale::ShortFormat);
  // A time of exactly midnight counts as no time, and only the date is shown.
  if (dt.time() != QTime(0, 0)) {
    // In Qt time formats, runs of 't' stand for the time zone. Each run and the blanks around it
    // become one space, and the result is trimmed, so "HH:mm:ss t" becomes "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.replace(zone, QStringLiteral(" "));
    text += QLatin1Char(' ') + locale.toString(dt.time(), format.trimmed());
  }
  return text;
}

}  // namespace

// The 'g' format drops trailing zeros: 0.1 gives "0.1" and 2.50 gives "2.5".
QString GeneralFloat(double value) { return QString::number(value, 'g', 15); }

QString StripTrailingSeparator(const QString& text) {
  return text.endsWith(QLatin1String(", ")) ? text.chopped(2) : text;
}

QString CameraName(const QString& make, const QString& model) {
  QString m = TrimCameraText(make);
  const QString mo = TrimCameraText(model);
  // The test is a case-sensitive contains. Make "Canon" with model "Canon EOS R5" gives the model
  // alone. An empty model with a make "Nikon" gives "Nikon".
  if (m.isEmpty() || mo.contains(m)) return mo;
  return mo.isEmpty() ? m : m + QLatin1Char(' ') + mo;
}

TExifSummary BuildExifSummary(const TImageParams& p) {
  TExifSummary s;
  // The heading names the camera and the lens, which tell the pictures of a shoot apart.
  QString line;
  const QString model = p.EXIF_Field(efModel);
  // The make is used only when a model exists. The lens follows with no separator of its own, so a
  // missing lens leaves a trailing ", " for the next line to strip.
  if (!model.isEmpty()) line += CameraName(p.EXIF_Field(efMake), model) + QStringLiteral(", ");
  line += p.EXIF_Field(efLensModel).trimmed();
  s.ExifInfo1 = StripTrailingSeparator(line);
  if (s.ExifInfo1.isEmpty()) s.ExifInfo1 = QStringLiteral("N/A");

  // The product is computed in double so large sizes cannot overflow int. For 6000 x 4000 it is
  // 24000000 / 1000000, written as "24.0".
  QString sizeLine = QStringLiteral("%1 MP (%2 x %3)")
                         .arg(QString::number(double(p.Width) * double(p.Height) / 1000000.0, 'f', 1))
                         .arg(p.Width)
                         .arg(p.Height);
  // Without EXIF data, ExifInfo2 and ExifInfo3 stay empty and the size line keeps only the size
  // and serial number.
  if (p.EXIF_HasEXIFData) {
    QStringList shot;
    shot << ExposureTimeText(p.EXIF_ExposureTime()) << ApertureText(p.EXIF_FNumber()) << IsoText(p.EXIF_ISOSpeed())
         << FocalLengthText(p.EXIF_FocalLength());
    if (p.EXIF_ExposureBiasValue() != -1000) shot << ExposureBiasText(p.EXIF_ExposureBiasValue());
    // Empty texts from the helpers are dropped, so the join never writes ", , ".
    shot.removeAll(QString());
    s.ExifInfo2 = shot.join(QStringLiteral(", "));

    line.clear();
    switch (p.EXIF_ExposureMode()) {
      case 0: line += QStringLiteral("Mode A, "); break;
      case 1: line += QStringLiteral("Mode M, "); break;
      case 2: line += QStringLiteral("Mode AB, "); break;
      default: break;
    }
    switch (p.EXIF_MeteringMode()) {
      case 0: line += QStringLiteral("Meter: Unk., "); break;
      case 1: line += QStringLiteral("Meter: Avg., "); break;
      case 2: line += QStringLiteral("Meter: CWA, "); break;
      case 3: line += QStringLiteral("Meter: Spot, "); break;
      case 4: line += QStringLiteral("Meter: MultiSpot, "); break;
      case 5: line += QStringLiteral("Meter: Pattern, "); break;
      case 6: line += QStringLiteral("Meter: Partial, "); break;
      case 255: line += QStringLiteral("Meter: Other, "); break;
      default: break;
    }
    const int flash = p.EXIF_Flash();
    // Bit 0 of the flash value tells whether it fired. A negative value leaves flash out.
    if (flash >= 0) line += (flash & 1) ? QStringLiteral("Flash, ") : QStringLiteral("No Flash, ");
    switch (p.EXIF_WhiteBalance()) {
      case 0: line += QStringLiteral("Auto WB"); break;
      case 1: line += QStringLiteral("Manual WB"); break;
      default: break;
    }
    s.ExifInfo3 = StripTrailingSeparator(line);

    const double dateTime = p.EXIF_DateTime();
    // A date of 0 means no date and adds nothing. Otherwise the date comes before the size.
    if (dateTime != 0) sizeLine = DateTimeText(dateTime) + QStringLiteral(", ") + sizeLine;
    switch (p.EXIF_ColorSpace()) {
      case 1: sizeLine += QStringLiteral(", sRGB"); break;
      case 65535: sizeLine += QStringLiteral(", Uncalibrated"); break;
      default: break;
    }
  }
  // The serial number is added whether or not EXIF data was flagged.
  const QString serial = p.EXIF_Field(efBodySerialNumber).trimmed();
  if (!serial.isEmpty()) sizeLine += QStringLiteral(", S/N ") + serial;
  s.ExifInfo4 = sizeLine;
  return s;
}
