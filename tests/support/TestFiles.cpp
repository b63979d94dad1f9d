#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/time.h>

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(bytes);
  return path;
}

bool SetFileTime(const QString& path, qint64 secondsSinceEpoch) {
  struct timeval times[2] = {{static_cast<time_t>(secondsSinceEpoch), 0},
                             {static_cast<time_t>(secondsSinceEpoch), 0}};
  return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

QString FixturesDir() {
  const QString dir = QStringLiteral(VELKORA_FIXTURES_DIR);
  return QDir(dir).exists() ? dir : QString();
}
