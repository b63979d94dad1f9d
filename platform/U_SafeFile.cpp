#include "platform/U_SafeFile.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

int RenameNoReplace(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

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

constexpr char AccessAcl[] = "system.posix_acl_access";

// Asks twice when the answer grew between the size query and the read.
template <typename Read>
bool ReadGrowing(QByteArray& out, Read read) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return false;
    out.resize(size);
    const ssize_t got = read(out.data(), static_cast<size_t>(size));
    if (got >= 0) {
      out.resize(got);
      return true;
    }
    if (errno != ERANGE) return false;
  }
  errno = ERANGE;
  return false;
}

}  // namespace

int CopyExtendedAttributes(const char* path, int fd, bool withAcl) {
  QByteArray names;
  if (!ReadGrowing(names, [&](char* buffer, size_t size) { return ::listxattr(path, buffer, size); }))
    return errno == ENOTSUP ? 0 : errno;
  bool hadAcl = false;
  for (const QByteArray& name : names.split('\0')) {
    if (name.isEmpty()) continue;
    const bool acl = name == AccessAcl;
    hadAcl = hadAcl || acl;
    // Access control lists of other kinds (NFSv4) live in the system namespace too.
    if (!withAcl && name.startsWith("system.")) continue;
    // The user's own attributes and the access control list are part of the file; the
    // others may be set by privileged processes only, and are kept where this one may.
    const bool required = acl || name.startsWith("user.");
    QByteArray value;
    if (!ReadGrowing(value, [&](char* buffer, size_t size) {
          return ::getxattr(path, name.constData(), buffer, size);
        })) {
      if (required) return errno;
      continue;
    }
    if (::fsetxattr(fd, name.constData(), value.constData(), static_cast<size_t>(value.size()), 0) != 0 &&
        required)
      return errno;
  }
  // A folder with a default access control list hands one to the new file; the old file
  // had none (or is to have none), so it goes again.
  if ((!hadAcl || !withAcl) && ::fremovexattr(fd, AccessAcl) != 0 && errno != ENODATA &&
      errno != ENOTSUP)
    return errno;
  return 0;
}

namespace {

// Gives the new file the old one's owner and group where the system allows it: else the
// group alone, else neither. Only root may give a file to another user, and a user may
// only give a file to a group of their own.
void CopyOwner(int fd, const struct stat& old) {
  struct stat now{};
  if (::fstat(fd, &now) != 0 || (now.st_uid == old.st_uid && now.st_gid == old.st_gid)) return;
  if (::fchown(fd, old.st_uid, old.st_gid) == 0) return;
  ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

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
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0) return fail(errno);
    if (st.st_nlink > 1) {
      if (error)
        *error = QStringLiteral("The file has %1 hard links: it is left unchanged, since a new "
                                "file in its place would leave the other names with the old "
                                "content.")
                     .arg(st.st_nlink);
      return false;
    }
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
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits. The
  // access control list last, as it sets the permission bits along with its entries.
  int code = WriteAll(fd, content) ? 0 : errno;
  if (code == 0 && exists) CopyOwner(fd, st);
  if (code == 0 && ::fchmod(fd, bits) != 0) code = errno;
  if (code == 0 && exists) code = CopyExtendedAttributes(target.constData(), fd, mode < 0);
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code != 0) {
    ::unlink(temp.constData());
    return fail(code);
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
