#pragma once
// The four EXIF summary lines the EXIF panel shows for a photo, and the camera name. The
// numbers are written as photographers write them (U_PhotoNumbers).

#include "loading/U_ImageParams.h"

#include <QString>

struct TExifSummary {
  QString ExifInfo1;  // the heading: camera and lens, "Canon EOS R5, RF24-105mm", or "N/A"
  QString ExifInfo2;  // the shot: "1/250 s, f/5.6, ISO 100, 57 mm, +0.7 EV"
  QString ExifInfo3;  // modes: "Mode A, Meter: Pattern, No Flash, Auto WB"
  QString ExifInfo4;  // date and time, "24.0 MP (6000 x 4000)", colour space, serial number
};

TExifSummary BuildExifSummary(const TImageParams& params);

// Make and model, each trimmed of blanks and of one trailing NUL; the make is left out when
// it is empty or already part of the model.
QString CameraName(const QString& make, const QString& model);

// Removes one trailing ", ".
QString StripTrailingSeparator(const QString& text);

// The shortest text of a number with up to 15 significant digits, "." as decimal point.
QString GeneralFloat(double value);
