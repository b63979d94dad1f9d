#pragma once
// When a picture was made, as a date-time in days since 1899-12-30 with the time of day as
// the fraction: its recording date (the EXIF date-time of IFD0, tag 0x0132, which editors
// rewrite) and its capture time (the shutter's moment, DateTimeOriginal).

#include <QString>

// 0 when the file cannot be read or has no valid date-time.
double ReadRecordingDate(const QString& path);
// "2024:01:31 13:45:10" -> 45322.573...; 0 when the text is not such a date.
double ExifDateTimeToDateTime(const QString& text);

// The moment the shutter fired: EXIF DateTimeOriginal (0x9003, in the EXIF IFD or, as some
// RAW files keep it, in IFD0) with its sub-second digits, so that a burst of one second
// keeps its order; the file's last-write time when the picture has none; 0 when neither
// can be read. Safe to call from several threads at once.
double ReadCaptureTime(const QString& path);
