#pragma once
// Small helpers for tests that need real files.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <linux/capability.h>

// Writes bytes to dir/name (creating sub-folders) and returns the full path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes = "x");
// The file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString& path);
// Sets the file's last-write time to the given seconds since the epoch.
bool SetFileTime(const QString& path, qint64 secondsSinceEpoch);
// The shared camera-file fixtures, or an empty string when the folder is absent.
QString FixturesDir();
// Bytes that stand for a picture's: the same for the same seed, different for another.
QByteArray NoiseBytes(int seed, int size = 2500000);
// Every entry of a folder by name, hidden ones (a left-over temporary copy) included.
QStringList FolderEntries(const QString& folder);

// Runs body while files of this process may not grow beyond limit bytes: a full disk
// that holds for root too.
void WithFileSizeLimit(qint64 limit, const std::function<void()>& body);

// Sets or removes an environment variable for one scope.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const QByteArray& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  bool had_ = false;
  QByteArray old_;
};

// The debug log of this process, written into a folder of its own for as long as this
// lives, so that a test can read what the program logged.
class TCapturedLog {
public:
  TCapturedLog();
  // Every line logged since, without the time stamps.
  QStringList Lines() const;
  int Count(const QString& part) const;  // lines that hold part

private:
  QTemporaryDir fDir;
  ScopedEnv fState;
  ScopedEnv fDebug;
};

// The tests run as root, whom folder permissions do not stop. Taking the override
// capabilities out of this thread's effective set makes them count, as for any user;
// they stay permitted and come back at the end of the scope.
class TWithoutPermissionOverride {
public:
  TWithoutPermissionOverride();
  ~TWithoutPermissionOverride();
  TWithoutPermissionOverride(const TWithoutPermissionOverride&) = delete;
  TWithoutPermissionOverride& operator=(const TWithoutPermissionOverride&) = delete;

private:
  __user_cap_header_struct fHeader{};
  __user_cap_data_struct fData[2]{};
  bool fSaved = false;
};

// A file system of its own for one test: a tmpfs of sizeBytes mounted on a temporary
// folder (the tests run as root), unmounted again at the end of the scope. Where mounting
// is refused, Mounted() is false and Why() says why.
class TScratchMount {
public:
  explicit TScratchMount(qint64 sizeBytes);
  ~TScratchMount();
  TScratchMount(const TScratchMount&) = delete;
  TScratchMount& operator=(const TScratchMount&) = delete;

  bool Mounted() const { return fMounted; }
  QString Why() const { return fWhy; }
  QString Path() const { return fDir.path(); }
  QString FilePath(const QString& name) const { return fDir.filePath(name); }

private:
  QTemporaryDir fDir;
  bool fMounted = false;
  QString fWhy;
};
