#pragma once
// The recording date of a picture: the EXIF date-time of IFD0 (tag 0x0132), as a
// date-time in days since 1899-12-30 with the time of day as the fraction.

#include <QString>

// 0 when the file cannot be read or has no valid date-time.
double ReadRecordingDate(const QString& path);
// "2024:01:31 13:45:10" -> 45322.573...; 0 when the text is not such a date.
double ExifDateTimeToDateTime(const QString& text);
