// Copying and moving pictures as the Tools window does, against a plain copy of the same
// files, each flushed to the disk, measured in the same run: what the care costs (a
// temporary file per picture, its checks, its rename; for a move to another disk, the copy
// read back and compared by checksum before the source goes).
//
// VELKORA_BENCH_COPY_MB (default 600) is the size of the picture set, made of camera-sized
// files of 30 MB; VELKORA_BENCH_COPY_DIR the folder to work in (default: a temporary one).

#include "session/U_FileOperations.h"

#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

// Nothing to ask, never stopped.
class TQuietHost : public IFileOperationHost {
public:
  bool StopRequested() override { return false; }
  TReplaceDecision AskReplace(const QString&, const QString&) override { return TReplaceDecision::Skip; }
  void Progress(const TFileOperationProgress&) override {}
};

QStringList MakePictures(const QString& folder, qint64 totalMb) {
  constexpr qint64 kSize = 30 << 20;
  std::mt19937_64 random(42);
  QByteArray bytes(kSize, Qt::Uninitialized);
  QStringList pictures;
  for (qint64 made = 0, i = 1; made < totalMb << 20; made += kSize, ++i) {
    for (qsizetype k = 0; k + 8 <= bytes.size(); k += 8) {
      const quint64 v = random();
      std::memcpy(bytes.data() + k, &v, 8);
    }
    const QString path = QStringLiteral("%1/IMG_%2.CR2").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
    pictures << path;
  }
  return pictures;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 totalMb = qEnvironmentVariableIsSet("VELKORA_BENCH_COPY_MB")
                             ? qEnvironmentVariableIntValue("VELKORA_BENCH_COPY_MB")
                             : 600;
  const QString base = qEnvironmentVariable("VELKORA_BENCH_COPY_DIR", QDir::tempPath());
  QTemporaryDir dir(base + QStringLiteral("/velkora-bench-XXXXXX"));
  const QString source = dir.filePath(QStringLiteral("source"));
  QDir().mkpath(source);
  const QStringList pictures = MakePictures(source, totalMb);
  if (pictures.isEmpty()) {
    std::printf("Could not write the pictures into %s\n", qPrintable(dir.path()));
    return 1;
  }
  std::printf("%lld pictures of 30 MB in %s; median of 3 runs\n", qint64(pictures.size()), qPrintable(base));
  const double megabytes = double(pictures.size()) * 30;
  int run = 0;
  const auto target = [&] { return dir.filePath(QStringLiteral("out%1").arg(++run)); };

  // The references: the files copied as fast as the system copies them, left in memory;
  // and the same, each flushed to the disk, as any copy that means to survive a power cut.
  const auto plainCopy = [&](bool flush) {
    const QString to = target();
    QDir().mkpath(to);
    for (const QString& p : pictures) {
      const QByteArray copy = QFile::encodeName(to + QLatin1Char('/') + QFileInfo(p).fileName());
      std::filesystem::copy_file(QFile::encodeName(p).toStdString(), copy.toStdString());
      if (!flush) continue;
      const int fd = ::open(copy.constData(), O_WRONLY | O_CLOEXEC);
      ::fsync(fd);
      ::close(fd);
    }
    QDir(to).removeRecursively();
  };
  const double memoryMs = MedianMs([&] { plainCopy(false); }, 3);
  const double plainMs = MedianMs([&] { plainCopy(true); }, 3);

  TQuietHost host;
  const double copyMs = MedianMs(
      [&] {
        const QString to = target();
        if (!RunFileOperation(TFileOperationKind::Copy, pictures, to, host).Ok) std::printf("copy failed\n");
        QDir(to).removeRecursively();
      },
      3);

  // A move as to another disk: each copy read back before its source goes; then moved back.
  SetMoveAlwaysCopies(true);
  const double moveMs = MedianMs(
      [&] {
        const QString to = target();
        if (!RunFileOperation(TFileOperationKind::Move, pictures, to, host).Ok) std::printf("move failed\n");
        QStringList moved;
        for (const QString& p : pictures) moved << to + QLatin1Char('/') + QFileInfo(p).fileName();
        SetMoveAlwaysCopies(false);
        RunFileOperation(TFileOperationKind::Move, moved, source, host);
        SetMoveAlwaysCopies(true);
        QDir(to).removeRecursively();
      },
      3);
  SetMoveAlwaysCopies(false);

  const auto line = [&](const char* what, double ms) {
    std::printf("%-34s %7.0f ms  %7.1f MB/s  %.2f x the reference\n", what, ms, megabytes / ms * 1000, ms / plainMs);
  };
  line("copy left in memory", memoryMs);
  line("copy flushed to disk (reference)", plainMs);
  line("copy, whole pictures only", copyMs);
  line("move to another disk, read back", moveMs);
  return 0;
}
