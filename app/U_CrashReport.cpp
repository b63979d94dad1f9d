/*
 * Installs handlers for five fatal signals that write a plain-text report next to the debug log,
 * then let the signal end the process as it would have without them. PrepareReports copies the
 * folder and version into fixed buffers beforehand, and SetCrashCustomData keeps the window's
 * lines in one of two buffers, so the handler only reads prepared bytes and writes them with write
 * and backtrace_symbols_fd. WriteCrashReport runs the same writer on demand and leaves the program
 * running. InstallCrashReporter must run first for the signals to be caught; WriteCrashReport
 * prepares the folder and version itself when it has not.
 */
#include "app/U_CrashReport.h"

#include "Common/U_AppInfo.h"
#include "Common/U_DebugLog.h"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// Two buffers: the window writes one while the handler may read the other.
constexpr size_t kDataSize = 8192;
// gCurrent indexes the buffer that reports read; SetCrashCustomData fills the other one and then
// flips gCurrent to it.
std::array<std::array<char, kDataSize>, 2> gData{};
std::atomic<int> gCurrent{0};
std::mutex gWriteLock;
// Zero-filled, and strncpy copies at most one byte less than the size, so the last byte always
// stays a terminator.
char gFolder[4096] = {};
char gVersion[64] = {};

void WriteText(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    // A failed or zero-length write ends the text there; a partial write carries on from where it
    // stopped.
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

// A decimal number into buf without the C library's formatting (not signal-safe).
const char* Decimal(long value, char (&buf)[24]) {
  char* p = buf + sizeof buf - 1;
  *p = '\0';
  const bool negative = value < 0;
  // Example: -42 gives v = 42, the loop writes '2' then '4', and the sign makes "-42". Stopping at
  // buf + 1 keeps room for that sign.
  unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v && p > buf + 1);
  if (negative) *--p = '-';
  return p;
}

void WriteReport(int fd, const char* error) {
  char num[24];
  WriteText(fd, "Error=");
  WriteText(fd, error);
  WriteText(fd, "\nversion=");
  WriteText(fd, gVersion);
  WriteText(fd, "\npid=");
  WriteText(fd, Decimal(long(::getpid()), num));
  WriteText(fd, "\n\n[Custom data]\n");
  WriteText(fd, gData[size_t(gCurrent.load())].data());
  WriteText(fd, "\n\n[Call stack]\n");
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, fd);
}

// The report's name: Velkora-<seconds since the epoch>-<pid>.txt (signal-safe parts only).
int OpenReport(char (&path)[4200]) {
  char sec[24], pid[24];
  path[0] = '\0';
  // Each strncat is bounded by the room left, so an overlong folder shortens the name rather than
  // running past the 4200 bytes.
  std::strncat(path, gFolder, sizeof path - 1);
  std::strncat(path, "/Velkora-", sizeof path - std::strlen(path) - 1);
  std::strncat(path, Decimal(long(::time(nullptr)), sec), sizeof path - std::strlen(path) - 1);
  std::strncat(path, "-", sizeof path - std::strlen(path) - 1);
  std::strncat(path, Decimal(long(::getpid()), pid), sizeof path - std::strlen(path) - 1);
  std::strncat(path, ".txt", sizeof path - std::strlen(path) - 1);
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void OnFatalSignal(int sig) {
  const char* name = sig == SIGSEGV ? "Access violation (SIGSEGV)"
                     : sig == SIGBUS ? "Bus error (SIGBUS)"
                     : sig == SIGFPE ? "Arithmetic error (SIGFPE)"
                     : sig == SIGILL ? "Illegal instruction (SIGILL)"
                                     : "Abnormal termination (SIGABRT)";
  char path[4200];
  const int fd = OpenReport(path);
  if (fd >= 0) {
    WriteReport(fd, name);
    ::close(fd);
  }
  WriteText(STDERR_FILENO, "Velkora crashed; report written to ");
  WriteText(STDERR_FILENO, path);
  WriteText(STDERR_FILENO, "\n");
  // With the default action restored, re-raising ends the process with the same signal, so its
  // exit status and any core dump are as they would be without the handler.
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

QString CrashReportFolder() {
  return QFileInfo(DebugLogPath()).absolutePath();
}

void PrepareReports() {
  const QByteArray folder = QFile::encodeName(CrashReportFolder());
  QDir().mkpath(CrashReportFolder());
  std::strncpy(gFolder, folder.constData(), sizeof gFolder - 1);
  std::strncpy(gVersion, FileVersion().toLatin1().constData(), sizeof gVersion - 1);
}

}  // namespace

void InstallCrashReporter() {
  PrepareReports();
  SetCrashCustomData(QStringLiteral("CurrentFile=N/A\nCount=N/A"));
  // backtrace loads libgcc on its first call, which must not happen inside the handler.
  void* warm[1];
  ::backtrace(warm, 1);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, OnFatalSignal);
}

void SetCrashCustomData(const QString& lines) {
  const std::lock_guard guard(gWriteLock);
  const int next = 1 - gCurrent.load();
  // At most 8191 bytes, leaving room for the terminator written below.
  const QByteArray bytes = lines.toUtf8().left(int(kDataSize) - 1);
  std::memcpy(gData[size_t(next)].data(), bytes.constData(), size_t(bytes.size()));
  gData[size_t(next)][size_t(bytes.size())] = '\0';
  // The flip comes only after the copy, so a report reads either the old lines or the new ones
  // whole; the lock keeps two callers from filling the same spare buffer.
  gCurrent = next;
}

QString WriteCrashReport(const QString& error) {
  // An empty folder means InstallCrashReporter has not run yet, so the folder and version are
  // copied here first.
  if (gFolder[0] == '\0') PrepareReports();
  char path[4200];
  const int fd = OpenReport(path);
  if (fd < 0) return {};
  WriteReport(fd, error.toUtf8().constData());
  ::close(fd);
  DebugLog(QStringLiteral("Crash report written to %1").arg(QFile::decodeName(path)));
  return QFile::decodeName(path);
}
