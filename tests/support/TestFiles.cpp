/*
 * Implements file, environment and privilege helpers for tests. Most are single calls. The scoped
 * classes save a piece of process state in their constructor and put it back in their destructor:
 * ScopedEnv an environment variable, TCapturedLog two such variables that send the debug log to
 * its own folder, TWithoutPermissionOverride the thread's capability sets, and TScratchMount a
 * tmpfs mount. WithFileSizeLimit does the same around a callback.
 */
#include "support/TestFiles.h"

#include "Common/U_DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray NoiseBytes(int seed, int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  // The seed offsets a fixed nonzero start. Each step is a 13/17/5 xorshift, and each byte takes
  // the low 8 bits of the state, so the same seed and size always give the same bytes.
  quint32 x = 2463534242u + static_cast<quint32>(seed);
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

QStringList FolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  // mkpath creates any sub-folders a name like "sub/a.jpg" needs.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(bytes);
  return path;
}

bool SetFileTime(const QString& path, qint64 secondsSinceEpoch) {
  // The access time and the modification time are both set to the same whole second.
  struct timeval times[2] = {{static_cast<time_t>(secondsSinceEpoch), 0},
                             {static_cast<time_t>(secondsSinceEpoch), 0}};
  return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

QString FixturesDir() {
  const QString dir = QStringLiteral(VELKORA_FIXTURES_DIR);
  // The path comes from the build definition VELKORA_FIXTURES_DIR and is returned only when it
  // exists.
  return QDir(dir).exists() ? dir : QString();
}

void WithFileSizeLimit(qint64 limit, const std::function<void()>& body) {
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of killing the
  // process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the saved limits can be put back
  // afterwards.
  small.rlim_cur = static_cast<rlim_t>(limit);
  ::setrlimit(RLIMIT_FSIZE, &small);
  body();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
}

// A null value unsets the variable, while an empty but non-null value sets it to an empty text.
// had_ is kept separately because qgetenv cannot tell an unset variable from an empty one.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
  had_ = qEnvironmentVariableIsSet(name);
  old_ = qgetenv(name);
  if (value.isNull())
    qunsetenv(name);
  else
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    qputenv(name_, old_);
  else
    qunsetenv(name_);
}

// fDir is declared before fState, so the folder exists when its path is taken. The null QByteArray
// unsets VELKORA_DEBUG for the object's lifetime.
TCapturedLog::TCapturedLog() : fState("XDG_STATE_HOME", fDir.path().toUtf8()), fDebug("VELKORA_DEBUG", QByteArray()) {}

QStringList TCapturedLog::Lines() const {
  // Flushing first makes every line logged so far readable from the file.
  FlushDebugLog();
  QFile file(DebugLogPath());
  QStringList lines;
  if (!file.open(QIODevice::ReadOnly)) return lines;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (!line.isEmpty()) lines << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
  return lines;
}

int TCapturedLog::Count(const QString& part) const {
  int n = 0;
  for (const QString& line : Lines()) n += line.contains(part) ? 1 : 0;
  return n;
}

TWithoutPermissionOverride::TWithoutPermissionOverride() {
  // Version 3 uses two 32-bit data words, hence fData[2]. Pid 0 means the calling thread.
  fHeader.version = _LINUX_CAPABILITY_VERSION_3;
  fHeader.pid = 0;
  fSaved = ::syscall(SYS_capget, &fHeader, fData) == 0;
  if (!fSaved) return;
  __user_cap_data_struct reduced[2] = {fData[0], fData[1]};
  // cap / 32 selects the word and cap % 32 the bit. Only the effective set is cleared, so the
  // capabilities stay permitted and the destructor's capset can restore them.
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    reduced[cap / 32].effective &= ~(1u << (cap % 32));
  ::syscall(SYS_capset, &fHeader, reduced);
}

TWithoutPermissionOverride::~TWithoutPermissionOverride() {
  if (fSaved) ::syscall(SYS_capset, &fHeader, fData);
}

TScratchMount::TScratchMount(qint64 sizeBytes) {
  const QByteArray where = QFile::encodeName(fDir.path());
  const QByteArray options = "size=" + QByteArray::number(sizeBytes) + ",mode=0755";
  // For example, 1048576 bytes gives the option "size=1048576,mode=0755". The mount is nosuid and
  // nodev.
  if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
    fMounted = true;
  else
    fWhy = QString::fromLocal8Bit(std::strerror(errno));
}

TScratchMount::~TScratchMount() {
  // MNT_DETACH unmounts lazily, which succeeds even while files on the mount are still open.
  if (fMounted) ::umount2(QFile::encodeName(fDir.path()).constData(), MNT_DETACH);
}
