/*
 * Shared helpers: extension tables and look-ups, service-name and rating conversions, DPI scaling,
 * the album-name check, version strings, a replaceable beep, path pieces and file times read
 * through stat. Extension checks rest on SameTextAscii and ExtractFileExt, so their case and dot
 * rules apply to every look-up.
 */
#include "Common/U_VelkCommon.h"

#include "Common/U_UserInterface.h"
#include "U_Version.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QFile>
#include <sys/stat.h>
#include <ctime>
#include <atomic>
#include <cmath>

namespace {

bool ContainsIgnoringAsciiCase(const QStringList& table, const QString& ext) {
  for (const QString& e : table)
    if (SameTextAscii(e, ext)) return true;
  return false;
}

const QStringList& ServiceNames() {
  static const QStringList names{"None", "Nimbora", "Google", "Picasa", "Gmail", "Minus"};
  return names;
}

}  // namespace

const QStringList& RawExtensions() {
  static const QStringList raw{".dng", ".cr2", ".cr3", ".crw", ".erf", ".raf", ".3pr",
                               ".fff", ".dcr", ".kdc", ".raw", ".rwl", ".mef", ".mrw",
                               ".nef", ".nrw", ".orf", ".rw2", ".pef", ".x3f", ".srw",
                               ".cs1", ".arw", ".sr2", ".srf"};
  return raw;
}

// Built once on first call: the twelve common formats, then every RAW extension appended, so the
// RAW ones stay last.
const QStringList& SupportedExtensions() {
  static const QStringList supported = [] {
    QStringList s{".bmp", ".jpg", ".jpeg", ".png", ".gif", ".tif",
                  ".tiff", ".jp2", ".j2k", ".tga", ".psd", ".webp"};
    s += RawExtensions();
    return s;
  }();
  return supported;
}

bool IsSupportedExtension(const QString& ext) {
  return ContainsIgnoringAsciiCase(SupportedExtensions(), ext);
}

bool IsRawExtension(const QString& ext) { return ContainsIgnoringAsciiCase(RawExtensions(), ext); }

bool IsJpegFile(const QString& path) {
  const QString ext = ExtractFileExt(path);
  return SameTextAscii(ext, u".jpg") || SameTextAscii(ext, u".jpeg");
}

QString ServiceName(int index) {
  return index >= 0 && index < ServiceNames().size() ? ServiceNames().at(index) : QString();
}

int ServiceFromName(const QString& name) {
  for (int i = 0; i < ServiceNames().size(); ++i)
    if (ServiceNames().at(i).compare(name, Qt::CaseInsensitive) == 0) return i;
  return 0;
}

int StarsToPercent(int stars) {
  switch (stars) {
    case 1: return 1;
    case 2: return 25;
    case 3: return 50;
    case 4: return 75;
    case 5: return 99;
    default: return 0;
  }
}

int PercentToStars(int percent) {
  if (percent <= 0) return 0;
  if (percent <= 12) return 1;
  if (percent <= 37) return 2;
  if (percent <= 62) return 3;
  if (percent <= 87) return 4;
  return 5;
}

// Sizes are given for 96 dpi: 16 at 144 dpi gives llround(24.0) = 24. Non-positive values or dpi
// come back unchanged.
int ScaleToDpi(int value, double dotsPerInch) {
  if (value <= 0 || dotsPerInch <= 0) return value;
  const long long scaled = std::llround(value * dotsPerInch / 96.0);
  // A result beyond int range also returns value unscaled.
  if (scaled < 0 || scaled > INT32_MAX) return value;
  return static_cast<int>(scaled);
}

// Without a GUI application or a primary screen the dpi passed is 0, which leaves value unscaled.
int ScaleToDpi(int value) {
  const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                              ? QGuiApplication::primaryScreen()
                              : nullptr;
  return ScaleToDpi(value, screen ? screen->logicalDotsPerInch() : 0.0);
}

bool IsValidAlbumName(const QString& name, IUserInterface& ui) {
  static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
  for (const QChar c : name) {
    if (forbidden.contains(c)) {
      ui.MessageBox(QStringLiteral("Album name may not contain any of the following "
                                   "characters:\r\n    \\ / : * ? \" < > |"),
                    ApplicationTitle(), TMsgIcon::Warning);
      return false;
    }
  }
  return true;
}

QString FileVersion() { return QStringLiteral(VELKORA_FILE_VERSION); }

QString UserAgent() {
  static const QString agent = QStringLiteral("Velkora/") + FileVersion();
  return agent;
}

bool SetShellRating(const QString&, quint32) { return false; }

namespace {
// Atomic, so a handler stored on one thread is seen by MessageBeep on another; null means silence.
std::atomic<void (*)()> gBeepHandler{nullptr};
}

void MessageBeep() {
  if (auto handler = gBeepHandler.load()) handler();
}

void SetMessageBeepHandler(void (*handler)()) { gBeepHandler.store(handler); }

QString ExtractFileName(const QString& path) {
  // With no slash lastIndexOf gives -1, so the whole path is the name.
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFileExt(const QString& path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot counts only after the last slash: "/a.b/c" has no extension, "/a/c.tar.gz" gives ".gz".
  return dot > path.lastIndexOf(QLatin1Char('/')) ? path.mid(dot) : QString();
}

QString ChangeFileExt(const QString& path, const QString& ext) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // Without an extension, ext is appended to the whole path: "a/b" with ".jpg" gives "a/b.jpg".
  return (dot > path.lastIndexOf(QLatin1Char('/')) ? path.left(dot) : path) + ext;
}

bool SameTextAscii(QStringView a, QStringView b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a[i].unicode(), y = b[i].unicode();
    // Only A-Z are folded, by adding 32; any other character must match exactly.
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

QString ComputerName() { return QSysInfo::machineHostName().left(15); }

int64_t FileWriteTime(const QString& path) {
  struct stat st{};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  // Seconds and nanoseconds of the modification time combined: 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int32_t FileAge(const QString& path) {
  struct stat st{};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  const time_t t = st.st_mtime;
  struct tm local{};
  if (!localtime_r(&t, &local)) return -1;
  const int year = local.tm_year + 1900;
  // Seven bits hold the year offset from 1980, so 2107 (offset 127) is the last year that fits.
  if (year < 1980 || year > 2107) return -1;
  // Year offset from bit 25, month from 21, day from 16, hour from 11, minute from 5, halved
  // seconds in the low five bits: 10:30:07 stores 3 there.
  const uint32_t packed = (static_cast<uint32_t>(year - 1980) << 25) |
                          (static_cast<uint32_t>(local.tm_mon + 1) << 21) |
                          (static_cast<uint32_t>(local.tm_mday) << 16) |
                          (static_cast<uint32_t>(local.tm_hour) << 11) |
                          (static_cast<uint32_t>(local.tm_min) << 5) |
                          static_cast<uint32_t>(local.tm_sec / 2);
  // Years from 2044 set the top bit, so the result reads negative, yet no valid date packs to -1.
  return static_cast<int32_t>(packed);
}

bool IsReadOnlyFile(const QString& path) {
  struct stat st{};
  // True only when stat succeeds and the owner write bit is clear; a missing file is not
  // read-only.
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !(st.st_mode & S_IWUSR);
}
