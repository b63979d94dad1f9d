#include "platform/U_FileCopy.h"

#include "platform/U_SafeFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kChunk = 1 << 20;

QString SystemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Reads up to size bytes, going on after interrupted reads; the count, or -1 with errno.
ssize_t ReadSome(int fd, char* buffer, qsizetype size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The checksum of the whole file from its start; false with errno when it cannot be read.
bool HashFrom(int fd, QByteArray& digest) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  QCryptographicHash hash(QCryptographicHash::Blake2b_256);
  QByteArray buffer(kChunk, Qt::Uninitialized);
  for (;;) {
    const ssize_t n = ReadSome(fd, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    hash.addData(QByteArrayView(buffer.constData(), n));
  }
  digest = hash.result();
  return true;
}

bool SameVersion(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino;
}

QByteArray FolderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash > 0 ? path.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
}

// Writes the copy into the open temporary file out; zero or the error, with a text of its
// own in message for faults the system does not name.
int FillCopy(int in, int out, const char* source, const struct stat& before, bool checkContent,
             const TCopyBlockHook& onBlock, QString& message) {
  QCryptographicHash hash(QCryptographicHash::Blake2b_256);
  QByteArray buffer(kChunk, Qt::Uninitialized);
  qint64 copied = 0;
  for (;;) {
    const ssize_t n = ReadSome(in, buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (n == 0) break;
    const QByteArray chunk = QByteArray::fromRawData(buffer.constData(), n);
    if (checkContent) hash.addData(chunk);
    if (!WriteAll(out, chunk)) return errno;
    copied += n;
    if (onBlock && !onBlock(n)) return ECANCELED;
  }
  struct stat after{};
  if (::fstat(in, &after) != 0) return errno;
  if (!SameVersion(before, after) || copied != before.st_size) {
    message = QStringLiteral("The file changed while it was copied.");
    return EAGAIN;
  }
  // Permission bits before the attributes: an access control list sets them along with
  // its entries.
  if (::fchmod(out, before.st_mode & 0777) != 0) return errno;
  if (const int code = CopyExtendedAttributes(source, out, true); code != 0 && code != ENOTSUP)
    return code;
  if (::fsync(out) != 0) return errno;

  struct stat written{};
  if (::fstat(out, &written) != 0) return errno;
  if (written.st_size != before.st_size) {
    message = QStringLiteral("The copy is %1 bytes long instead of %2.")
                  .arg(written.st_size)
                  .arg(before.st_size);
    return EIO;
  }
  if (checkContent) {
    // The pages are clean after the flush; dropping them makes the check read the disk.
    ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
    QByteArray readBack;
    if (!HashFrom(out, readBack)) return errno;
    if (readBack != hash.result()) {
      message = QStringLiteral("The copy reads back different from the original.");
      return EIO;
    }
  }
  // The times last: nothing may touch the content after them.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  if (::futimens(out, times) != 0) return errno;
  return 0;
}

}  // namespace

int RenameFile(const QString& from, const QString& to, bool replace) {
  const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
  if (!replace) return RenameNoReplace(a, b);
  return ::rename(a.constData(), b.constData()) == 0 ? 0 : errno;
}

void SyncFolderOf(const QString& path) {
  const QByteArray folder = FolderOf(QFile::encodeName(path));
  if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool CopyToTemporary(const QString& source, const QString& target, bool checkContent,
                     QString& temporary, QString* error, const TCopyBlockHook& onBlock) {
  auto fail = [&](int code, const QString& message = {}) {
    if (error) *error = message.isEmpty() ? SystemError(code) : message;
    return false;
  };
  const QByteArray from = QFile::encodeName(source);
  const QByteArray to = QFile::encodeName(target);
  const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(errno);
  struct stat before{};
  int code = ::fstat(in, &before) != 0 ? errno
             : S_ISDIR(before.st_mode)    ? EISDIR
             : !S_ISREG(before.st_mode)   ? EINVAL
                                          : 0;
  if (code != 0) {
    ::close(in);
    return fail(code);
  }
  const QByteArray folder = FolderOf(to);
  QByteArray temp = folder + "/." + to.mid(to.lastIndexOf('/') + 1) + ".XXXXXX";
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    code = errno;
    ::close(in);
    return fail(code);
  }
  QString message;
  code = FillCopy(in, out, from.constData(), before, checkContent, onBlock, message);
  ::close(in);
  if (::close(out) != 0 && code == 0) code = errno;
  if (code != 0) {
    ::unlink(temp.constData());
    return fail(code, message);
  }
  temporary = QFile::decodeName(temp);
  return true;
}

int CommitCopy(const QString& temporary, const QString& target) {
  // A file system without a rename that refuses to replace gets a plain one; the look
  // first keeps that from taking a name that is plainly in use.
  struct stat st{};
  if (::lstat(QFile::encodeName(target).constData(), &st) == 0) return EEXIST;
  const int code = RenameFile(temporary, target, false);
  if (code == 0) SyncFolderOf(target);
  return code;
}

void DiscardCopy(const QString& temporary) { ::unlink(QFile::encodeName(temporary).constData()); }

bool CopyFileComplete(const QString& source, const QString& target, bool replace,
                      bool checkContent, QString* error, const TCopyBlockHook& onBlock) {
  QString temporary;
  if (!CopyToTemporary(source, target, checkContent, temporary, error, onBlock)) return false;
  const int code = RenameFile(temporary, target, replace);
  if (code != 0) {
    DiscardCopy(temporary);
    if (error) *error = SystemError(code);
    return false;
  }
  // The new name becomes durable only with the folder.
  SyncFolderOf(target);
  return true;
}
