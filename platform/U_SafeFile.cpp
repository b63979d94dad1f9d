#include "platform/U_SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

bool ReplaceFileContent(const QString& path, const QByteArray& content, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  struct stat st{};
  const QByteArray native = QFile::encodeName(path);
  if (::stat(native.constData(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(QString::fromLocal8Bit(std::strerror(EISDIR)));
    if (!(st.st_mode & S_IWUSR)) return fail(QString::fromLocal8Bit(std::strerror(EACCES)));
  }
  // QSaveFile writes beside the target (following a symbolic link to it), copies the
  // target's permissions and renames only after everything was written and flushed.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  if (file.write(content) != content.size()) {
    const QString why = file.errorString();
    file.cancelWriting();
    return fail(why);
  }
  if (!file.commit()) return fail(file.errorString());
  return true;
}
