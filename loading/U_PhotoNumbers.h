#pragma once
// The shooting numbers of a photo as photographers write them: "57 mm", "1/200 s",
// "f/2.8", "ISO 400", "+0.7 EV". The EXIF panel's lines are made of them. Every text uses
// "." as its decimal point, whatever the user's locale; a value that is not there (zero or
// less, where that cannot be a real setting) gives an empty text.

#include <QString>

// Whole millimetres from 10 mm on, one decimal below ("4.3 mm", "8 mm").
QString FocalLengthText(double millimetres);
// Below a third of a second as its reciprocal ("1/200 s"); up to a second the camera's
// reciprocal when it has one ("1/2 s", "1/2.5 s"), else one decimal ("0.6 s"); from a
// second on one decimal without a trailing zero ("1.3 s", "2 s", "30 s").
QString ExposureTimeText(double seconds);
// One decimal below f/10, whole numbers from there ("f/2.8", "f/8", "f/11").
QString ApertureText(double fNumber);
QString IsoText(int iso);
// Exposure compensation to a tenth, with its sign ("+0.7 EV", "-1.3 EV", "0 EV").
QString ExposureBiasText(double ev);
