#pragma once
// The program's shared toolbox: extension tables, the service-name table, rating and
// percentage conversions, the debug log, dots-per-inch scaling, the album-name check,
// PNG resampling, the user agent and the plain HTTP request.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

class IUserInterface;

// The 37 supported extensions (the 25 RAW ones last) and the 25 RAW extensions, in
// order, each with its leading dot.
const QStringList& SupportedExtensions();
const QStringList& RawExtensions();
bool IsSupportedExtension(const QString& ext);  // ext with its dot, ASCII case ignored
bool IsRawExtension(const QString& ext);
// Whether path names a JPEG by its extension (".jpg" or ".jpeg", ASCII case ignored).
bool IsJpegFile(const QString& path);

// The service-name table: 0 "None", 1 "Nimbora", 2 "Google", 3 "Picasa", 4 "Gmail",
// 5 "Minus". Index 1 is the stored name of svDropbox.
QString ServiceName(int index);  // empty outside the table
int ServiceFromName(const QString& name);  // first match ignoring case; 0 when none

int StarsToPercent(int stars);
int PercentToStars(int percent);

// A 96-dpi pixel size scaled to the screen; the first form asks the primary screen.
int ScaleToDpi(int value);
int ScaleToDpi(int value, double dotsPerInch);

// Writes one diagnostic line: to standard error when VELKORA_DEBUG is set, otherwise to
// the log file of this run. Safe from any thread.
void DebugLog(const QString& text);
QString DebugLogPath();
// Writes out lines of a burst that are still held back; called at exit and by the crash
// handler.
void FlushDebugLog();

// False, after a warning through ui, when the name holds one of \ / : * ? " < > |
bool IsValidAlbumName(const QString& name, IUserInterface& ui);

// Resamples an 8-bit RGB or RGBA picture bilinearly to width x height in place. Other
// formats are refused with "Only COLOR_RGBALPHA and COLOR_RGB formats are supported".
bool ResizePng(QImage& picture, int width, int height, QString* error = nullptr);

// The program's file version ("1.0.0.0") and its user agent ("Velkora/1.0.0.0").
QString FileVersion();
QString UserAgent();

// A plain GET (empty postData) or POST with the form content type and 10-second
// time-outs. True when an answer arrived, whatever its status: callers look at
// statusCode and response themselves. False when no answer came (or the URL is unusable).
bool HttpRequest(const QByteArray& url, QByteArray& response, int& statusCode,
                 const QByteArray& postData = {});

// The system's default alert sound. Logic code calls MessageBeep; the application
// installs the handler that makes the sound (none in tests).
void MessageBeep();
void SetMessageBeepHandler(void (*handler)());

// The shell's simple-rating property does not exist on Linux desktops.
bool SetShellRating(const QString& path, quint32 value);

// Path pieces, as the file names of the program use them. A path delimiter is "/".
QString ExtractFileName(const QString& path);  // after the last delimiter
QString ExtractFileExt(const QString& path);   // from the last "." of the name, with it
QString ChangeFileExt(const QString& path, const QString& ext);  // ext with its dot

// Equality that ignores the case of ASCII letters only, as file-name look-ups do.
bool SameTextAscii(QStringView a, QStringView b);

// The machine's host name as the system reports it, at most 15 characters.
QString ComputerName();

// The file's last-write time in local time as an MS-DOS packed date and time (two-second
// resolution), read as a signed 32-bit number; -1 when the file is missing or its time
// has no such form (before 1980 or after 2107).
int32_t FileAge(const QString& path);
// The file's last-write time in nanoseconds since the epoch, -1 when it is missing.
int64_t FileWriteTime(const QString& path);
// The read-only attribute of a file: its owner has no write permission. (Permissions alone
// would not do: root may write anyway.)
bool IsReadOnlyFile(const QString& path);
