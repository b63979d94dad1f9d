#include "platform/U_Trash.h"

#include "platform/U_SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kNameMax = 255;
const QByteArray kInfoSuffix = QByteArrayLiteral(".trashinfo");

QString SystemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

bool Fail(QString* error, int code) {
  if (error) *error = SystemError(code);
  return false;
}

QByteArray ParentOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash > 0 ? path.left(slash) : QByteArrayLiteral("/");
}

// mkdir -p where every folder made is private to the user, as the trash wants it.
bool MakePath(const QByteArray& path, mode_t mode) {
  if (::mkdir(path.constData(), mode) == 0) return true;
  if (errno == EEXIST) {
    struct stat st{};
    if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT || path == "/") return false;
  return MakePath(ParentOf(path), mode) &&
         (::mkdir(path.constData(), mode) == 0 || errno == EEXIST);
}

// A folder of this user's own (made here when missing), not a symbolic link: another
// user's folder, or a link planted there, would hand our files to someone else.
bool OwnFolder(const QByteArray& path) {
  if (::mkdir(path.constData(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st{};
  if (::lstat(path.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  if (st.st_uid != ::getuid()) {
    errno = EACCES;
    return false;
  }
  return true;
}

// The file's absolute path with its folder resolved (the file itself may be a link,
// which is trashed as it is). The resolved folder is what a volume's top is found from.
bool AbsoluteLocation(const QString& path, QByteArray& location) {
  const QByteArray absolute = QFile::encodeName(QFileInfo(path).absoluteFilePath());
  const QByteArray name = absolute.mid(absolute.lastIndexOf('/') + 1);
  if (name.isEmpty() || name == "." || name == "..") {
    errno = EINVAL;
    return false;
  }
  char resolved[PATH_MAX];
  if (!::realpath(ParentOf(absolute).constData(), resolved)) return false;
  location = QByteArray(resolved);
  if (!location.endsWith('/')) location += '/';
  location += name;
  return true;
}

dev_t DeviceOfNearest(QByteArray path) {
  struct stat st{};
  while (::stat(path.constData(), &st) != 0 && path != "/") path = ParentOf(path);
  return st.st_dev;
}

// The highest folder above the file that is still on the file's device.
QByteArray VolumeTop(const QByteArray& location, dev_t device) {
  QByteArray top = ParentOf(location);
  while (top != "/") {
    const QByteArray up = ParentOf(top);
    struct stat st{};
    if (::stat(up.constData(), &st) != 0 || st.st_dev != device) break;
    top = up;
  }
  return top;
}

// A free name in the trash: the file's own, else with ".2", ".3" ... before its
// extension, shortened so that the record's name still fits the file system.
QByteArray TrashName(const QByteArray& name, int attempt) {
  qsizetype dot = name.lastIndexOf('.');
  if (dot <= 0) dot = name.size();
  QByteArray stem = name.left(dot);
  const QByteArray ext = name.mid(dot);
  const QByteArray number = attempt > 1 ? "." + QByteArray::number(attempt) : QByteArray();
  const qsizetype room = kNameMax - kInfoSuffix.size() - number.size() - ext.size();
  if (stem.size() > room) stem.truncate(qMax<qsizetype>(room, 1));
  return stem + number + ext;
}

}  // namespace

QString HomeTrashDir() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty() || QDir::isRelativePath(data)) data = QDir::homePath() + "/.local/share";
  return QDir::cleanPath(data + "/Trash");
}

QString VolumeTrashDir(const QString& topdir, QString* error) {
  QByteArray top = QFile::encodeName(QDir::cleanPath(topdir));
  if (!top.endsWith('/')) top += '/';
  const QByteArray uid = QByteArray::number(::getuid());

  const QByteArray shared = top + ".Trash";
  struct stat st{};
  if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const QByteArray own = shared + '/' + uid;
    if (OwnFolder(own)) return QFile::decodeName(own);
  }
  const QByteArray own = top + ".Trash-" + uid;
  if (OwnFolder(own)) return QFile::decodeName(own);
  if (error) *error = SystemError(errno);
  return {};
}

bool MoveIntoTrashDir(const QString& path, const QString& trashDir, const QString& topdir,
                      QString* error, TTrashEntry* entry) {
  QByteArray location;
  if (!AbsoluteLocation(path, location)) return Fail(error, errno);
  struct stat st{};
  if (::lstat(location.constData(), &st) != 0) return Fail(error, errno);

  QByteArray recorded = location;
  if (!topdir.isEmpty()) {
    QByteArray top = QFile::encodeName(QDir::cleanPath(topdir));
    if (!top.endsWith('/')) top += '/';
    if (!location.startsWith(top)) return Fail(error, EXDEV);
    recorded = location.mid(top.size());
  }

  const QByteArray trash = QFile::encodeName(QDir::cleanPath(trashDir));
  if (!MakePath(trash + "/files", 0700) || !MakePath(trash + "/info", 0700))
    return Fail(error, errno);
  const QByteArray files = trash + "/files/";
  const QByteArray info = trash + "/info/";

  const QByteArray record = "[Trash Info]\nPath=" + recorded.toPercentEncoding("/") +
                            "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString("yyyy-MM-dd'T'HH:mm:ss").toLatin1() +
                            "\n";
  const QByteArray name = location.mid(location.lastIndexOf('/') + 1);
  for (int attempt = 1; attempt < 100000; ++attempt) {
    const QByteArray trashName = TrashName(name, attempt);
    const QByteArray infoPath = info + trashName + kInfoSuffix;
    const QByteArray target = files + trashName;
    // The record claims the name: whoever creates it first owns it.
    const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Fail(error, errno);
    }
    struct stat taken{};
    if (::lstat(target.constData(), &taken) == 0) {
      // A file left without a record by someone else: keep it and take another name.
      ::close(fd);
      ::unlink(infoPath.constData());
      continue;
    }
    const bool written = WriteAll(fd, record);
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
      const int code = written ? errno : writeError;
      ::unlink(infoPath.constData());
      return Fail(error, code);
    }
    // Never replaces an entry of the trash.
    const int moveError = RenameNoReplace(location, target);
    if (moveError == 0) {
      if (entry) *entry = {QFile::decodeName(location), QFile::decodeName(target), QFile::decodeName(infoPath)};
      return true;
    }
    ::unlink(infoPath.constData());
    if (moveError != EEXIST) return Fail(error, moveError);
  }
  return Fail(error, EEXIST);
}

bool MoveToTrash(const QString& path, QString* error, TTrashEntry* entry) {
  QByteArray location;
  if (!AbsoluteLocation(path, location)) return Fail(error, errno);
  struct stat st{};
  if (::lstat(location.constData(), &st) != 0) return Fail(error, errno);

  const QString home = HomeTrashDir();
  if (DeviceOfNearest(QFile::encodeName(home)) == st.st_dev)
    return MoveIntoTrashDir(path, home, QString(), error, entry);

  // Another volume: its own trash, or nothing; copying the picture to the home volume
  // would be slow and would not free the space the user deleted it for.
  const QString top = QFile::decodeName(VolumeTop(location, st.st_dev));
  const QString trash = VolumeTrashDir(top, error);
  if (trash.isEmpty()) return false;
  return MoveIntoTrashDir(path, trash, top, error, entry);
}

bool RestoreFromTrash(const TTrashEntry& entry, QString* error) {
  const QByteArray original = QFile::encodeName(entry.Original);
  struct stat st{};
  if (::lstat(original.constData(), &st) == 0) return Fail(error, EEXIST);
  if (const int code = RenameNoReplace(QFile::encodeName(entry.File), original); code != 0)
    return Fail(error, code);
  ::unlink(QFile::encodeName(entry.Info).constData());
  return true;
}
