// The debug output: one line per call, to standard error for a developer who asks for it
// with VELKORA_DEBUG, otherwise into a log file that holds the current run only.

#include "Common/U_DebugLog.h"

#include "platform/U_SafeFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct LogFile {
  std::mutex lock;
  int fd = -1;
  QByteArray path;  // where fd writes; empty while no file is open
  QByteArray stateHome;  // XDG_STATE_HOME when the file was opened
  // Lines of a burst wait here: a folder scan logs every entry, and one write per line
  // would cost more than the scan. A quiet line goes out at once; the rest of a burst at
  // most kBurstMs later, written by the flusher thread.
  QByteArray pending;
  timespec lastWrite{};
  std::condition_variable wake;
  bool flusherStarted = false;
};

constexpr qsizetype kFlushBytes = 32 * 1024;
constexpr long kBurstMs = 100;

long MsBetween(const timespec& a, const timespec& b) {
  return (b.tv_sec - a.tv_sec) * 1000 + (b.tv_nsec - a.tv_nsec) / 1000000;
}

// Never destroyed: threads and static destructors may still log while the process ends.
LogFile& TheLogFile() {
  static auto* file = new LogFile;
  return *file;
}

// Creates the missing folders of path's parent for this user alone, as the log may show
// file names and account details.
void MakeParentFolders(const QByteArray& path) {
  for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
    ::mkdir(path.left(slash).constData(), 0700);
}

void Flush(LogFile& file) {
  // A full disk costs the lines, nothing more.
  if (file.fd >= 0 && !file.pending.isEmpty()) WriteAll(file.fd, file.pending);
  file.pending.clear();
}

// Writes out the held-back lines of a burst once it is kBurstMs old, so that a program
// that goes quiet (or is killed) has its log on disk. It lives as long as the process.
void StartFlusher(LogFile& file) {
  if (file.flusherStarted) return;
  file.flusherStarted = true;
  std::thread([&file] {
    std::unique_lock guard(file.lock);
    for (;;) {
      file.wake.wait(guard, [&] { return !file.pending.isEmpty(); });
      // Later lines of the burst do not cut the wait short.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBurstMs);
      file.wake.wait_until(guard, deadline, [] { return false; });
      Flush(file);
    }
  }).detach();
}

// Opens the file at its first line, emptying what an earlier run left in it.
void OpenLogFile(LogFile& file, const QByteArray& path) {
  Flush(file);
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  file.path.clear();
  MakeParentFolders(path);
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC,
                        0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);  // a file left by an older run may have been more open
  file.fd = fd;
  file.path = path;
}

// ISO 8601 local time with milliseconds and the UTC offset. The date and time of day are
// formatted once per second: a folder scan writes thousands of lines a second, and a full
// time-zone conversion for each would cost more than the scan itself.
QByteArray TimeStamp() {
  struct CachedSecond {
    time_t second = -1;
    char prefix[32] = {};  // 2024-01-31T13:45:10
    char offset[8] = {};   // +01:00
  };
  thread_local CachedSecond cache;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != cache.second) {
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    std::strftime(cache.prefix, sizeof cache.prefix, "%Y-%m-%dT%H:%M:%S", &local);
    const int off = static_cast<int>(std::labs(local.tm_gmtoff) / 60 % (100 * 60));
    std::snprintf(cache.offset, sizeof cache.offset, "%c%02d:%02d",
                  local.tm_gmtoff < 0 ? '-' : '+', off / 60, off % 60);
    cache.second = now.tv_sec;
  }
  const long ms = now.tv_nsec / 1000000;
  const char millis[] = {'.', char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10)};
  QByteArray stamp;
  stamp.reserve(40);
  stamp.append(cache.prefix).append(millis, 4).append(cache.offset);
  return stamp;
}

// A line break inside the text would split one entry into lines that look like entries.
QString OneLine(QString text) {
  if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) return text;
  text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
  text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
  return text;
}

}  // namespace

void FlushDebugLog() {
  LogFile& file = TheLogFile();
  const std::lock_guard guard(file.lock);
  Flush(file);
}

QString DebugLogPath() {
  // The base directory rules of XDG: unset, empty or relative means the default.
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QLatin1String("/.local/state");
  return base + QLatin1String("/Zemaworks/Velkora.log");
}

void DebugLog(const QString& text) {
  try {
    QByteArray line = OneLine(text).toUtf8();
    // The environment is looked at on every call, so that a changed XDG_STATE_HOME starts
    // a log file of its own; getenv is cheap, building the path is not, so the path is
    // built again only when the variable changed.
    const char* debug = std::getenv("VELKORA_DEBUG");
    const bool toStandardError = debug && *debug;
    const char* state = std::getenv("XDG_STATE_HOME");

    LogFile& file = TheLogFile();
    const std::lock_guard guard(file.lock);
    // Stamped under the lock, so that the lines of the file are in time order.
    line.prepend(TimeStamp() + ' ');
    line.append('\n');
    if (toStandardError) {
      WriteAll(STDERR_FILENO, line);
      return;
    }
    const QByteArray stateNow(state ? state : "");
    if (file.fd < 0 || stateNow != file.stateHome) {
      static std::once_flag atExit;
      std::call_once(atExit, [] { std::atexit(FlushDebugLog); });
      file.stateHome = stateNow;
      OpenLogFile(file, QFile::encodeName(DebugLogPath()));
    }
    if (file.fd < 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // A raw append copies: sharing the buffer of a line that another thread frees later
    // would hand memory between threads outside the lock.
    file.pending.append(line.constData(), line.size());
    if (file.pending.size() >= kFlushBytes || MsBetween(file.lastWrite, now) >= kBurstMs) {
      Flush(file);
      file.lastWrite = now;
    } else if (file.pending.size() == line.size()) {  // the first held-back line
      StartFlusher(file);
      file.wake.notify_one();
    }
  } catch (...) {
    // Logging must never be the reason an operation fails.
  }
}
