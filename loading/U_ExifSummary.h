#pragma once
// The four EXIF summary lines the EXIF panel shows for a photo, and the camera name.

#include "loading/U_ImageParams.h"

#include <QString>

struct TExifSummary {
  QString ExifInfo1;  // exposure: "1/250s, f/5.6, ISO 100, 0.00 Ev", or "N/A"
  QString ExifInfo2;  // modes: "Mode A, Meter: Pattern, No Flash, Auto WB"
  QString ExifInfo3;  // focal length, date and time, colour space
  QString ExifInfo4;  // "24.0 MP (6000 x 4000), Canon EOS R5 [012345], RF24-105mm"
};

TExifSummary BuildExifSummary(const TImageParams& params);

// Make and model, each trimmed of blanks and of one trailing NUL; the make is left out when
// it is empty or already part of the model.
QString CameraName(const QString& make, const QString& model);

// Removes one trailing ", ".
QString StripTrailingSeparator(const QString& text);

// The shortest text of a number with up to 15 significant digits, "." as decimal point.
QString GeneralFloat(double value);
