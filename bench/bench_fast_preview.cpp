// Fast previews of PNG, TIFF and WebP photos, each a ratio against a reference measured in
// the same run:
//   the fast preview (reduced decode toward 256 x 256)   vs the full decode of the file
//   an abort 20 ms into a fast preview: time to return    vs the full decode
//   the fast preview's peak memory growth                  vs the full decode's
//
// The photo is the first camera JPEG of the benchmarks' corpus (a real photograph at
// 6000 x 4000, see BenchCorpus.h), written as PNG, LZW TIFF and lossy WebP by Qt; without
// the photographs installed, a synthetic picture of the same size stands in.

#include "BenchCorpus.h"
#include "BenchTiming.h"
#include "loading/U_DecoderPresets.h"
#include "loading/U_ImageDecoder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace bench;

constexpr int Runs = 5;

QImage Photo(const QTemporaryDir& dir) {
  const QStringList corpus = BuildCorpus(CorpusFolder(dir), 1);
  QImage photo = corpus.isEmpty() ? QImage() : QImage(corpus.first());
  if (!photo.isNull()) return photo.convertToFormat(QImage::Format_RGB32);
  std::printf("(mate-backgrounds not installed: a synthetic picture stands in)\n");
  photo = QImage(6000, 4000, QImage::Format_RGB32);
  QRandomGenerator rng(3);
  for (int y = 0; y < photo.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
    for (int x = 0; x < photo.width(); ++x) {
      const int n = int(rng.generate() % 7) - 3;
      line[x] = qRgb(std::clamp(x * 255 / 6000 + n, 0, 255), std::clamp(y * 255 / 4000 + n, 0, 255),
                     std::clamp((x + y) % 256 + n, 0, 255));
    }
  }
  return photo;
}

bool Decode(const QString& path, bool fast, QImage& image, TImageDecoder* decoder = nullptr) {
  TImageDecoder own;
  TImageDecoder& d = decoder ? *decoder : own;
  if (fast) d.Options() = FastPreviewOptions(path);
  return d.LoadFromFile(path, image, fast ? QSize(256, 256) : QSize());
}

// Peak resident memory growth of one decode in kilobytes, measured in a child process so
// that nothing else the benchmark holds counts: the peak is reset, the decode runs, the
// peak is read.
double PeakGrowthKb(const QString& path, bool fast) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    QImage image;
    Decode(path, fast, image);  // libraries loaded, pools set up
    image = QImage();
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
    refs.close();
    const long before = StatusKb("VmRSS:");
    Decode(path, fast, image);
    const double growth = double(StatusKb("VmHWM:") - before);
    [[maybe_unused]] const ssize_t n = write(fds[1], &growth, sizeof growth);
    _exit(0);
  }
  close(fds[1]);
  double growth = -1;
  if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return growth;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  const QImage photo = Photo(dir);
  struct TFile {
    const char* name;
    const char* format;
    int quality;  // -1: the writer's default
    int compression;
  } files[] = {{"photo.png", "png", -1, 0}, {"photo.tif", "tiff", -1, 1}, {"photo.webp", "webp", 85, 0}};
  std::printf("Fast previews of a %dx%d photo (medians of %d interleaved rounds)\n", photo.width(), photo.height(), Runs);
  for (const TFile& f : files) {
    const QString path = dir.filePath(f.name);
    QImageWriter writer(path, f.format);
    if (f.quality >= 0) writer.setQuality(f.quality);
    if (f.compression) writer.setCompression(f.compression);  // TIFF: LZW
    if (!writer.write(photo)) {
      std::printf("  %s: cannot write (%s)\n", f.name, qPrintable(writer.errorString()));
      continue;
    }
    std::vector<double> full, fast, aborted;
    QImage image;
    for (int r = 0; r < Runs; ++r) {
      QElapsedTimer t;
      t.start();
      Decode(path, false, image);
      full.push_back(double(t.nsecsElapsed()) / 1e6);
      image = QImage();
      t.restart();
      Decode(path, true, image);
      fast.push_back(double(t.nsecsElapsed()) / 1e6);
      image = QImage();
      // Aborted from another thread 20 ms in, as a fast preview whose photo was paged past.
      TImageDecoder decoder;
      std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        decoder.Abort();
      });
      t.restart();
      Decode(path, true, image, &decoder);
      aborted.push_back(double(t.nsecsElapsed()) / 1e6);
      aborter.join();
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const double fullMs = median(full), fastMs = median(fast), abortMs = median(aborted);
    Decode(path, true, image);
    std::printf("%s (%lld KB), preview %dx%d:\n", f.name, qlonglong(QFileInfo(path).size() / 1024), image.width(),
                image.height());
    PrintRatio("fast preview vs full decode", fastMs / fullMs, "lower is better", fastMs, fullMs);
    PrintRatio("aborted 20 ms into a fast preview vs full decode", abortMs / fullMs, "lower is better", abortMs,
               fullMs);
    const double fastKb = PeakGrowthKb(path, true), fullKb = PeakGrowthKb(path, false);
    std::printf("  %-58s %6.3f   (lower is better; %.0f KB vs %.0f KB)\n", "fast preview's peak memory vs full decode's",
                fastKb / std::max(1.0, fullKb), fastKb, fullKb);
  }
  return 0;
}
