#include "platform/U_SafeFile.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool WriteAll(int fd, const QByteArray& data) {
  const char* p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

namespace {

QString SystemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

}  // namespace

bool ReplaceFileContent(const QString& path, const QByteArray& content, QString* error,
                        int mode) {
  auto fail = [&](int code) {
    if (error) *error = SystemError(code);
    return false;
  };
  QByteArray target = QFile::encodeName(path);
  struct stat st{};
  const bool exists = ::stat(target.constData(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!(st.st_mode & S_IWUSR)) return fail(EACCES);
    char resolved[PATH_MAX];
    if (::realpath(target.constData(), resolved)) target = resolved;
  }
  const qsizetype slash = target.lastIndexOf('/');
  const QByteArray folder = slash > 0 ? target.left(slash) : (slash == 0 ? "/" : ".");
  const QByteArray name = target.mid(slash + 1);
  QByteArray temp = folder + "/." + name + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno);

  mode_t bits;
  if (mode >= 0) {
    bits = static_cast<mode_t>(mode);
  } else if (exists) {
    bits = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bits = 0666 & ~mask;
  }
  const bool ok = WriteAll(fd, content) && ::fchmod(fd, bits) == 0 && ::fsync(fd) == 0;
  const int writeError = errno;
  if (::close(fd) != 0 || !ok) {
    ::unlink(temp.constData());
    return fail(ok ? errno : writeError);
  }
  if (::rename(temp.constData(), target.constData()) != 0) {
    const int renameError = errno;
    ::unlink(temp.constData());
    return fail(renameError);
  }
  // The rename itself becomes durable only with the folder.
  if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}
