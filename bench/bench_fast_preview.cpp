// Fast previews of PNG, TIFF and WebP photos, each a ratio against a reference measured in
// the same run:
//   the fast preview (reduced decode toward 256 x 256)   vs the full decode of the file
//   an abort 20 ms into a fast preview: time to return    vs the full decode
//   the fast preview's peak memory growth                  vs the full decode's
//
// The photo is the first camera JPEG of the benchmarks' corpus (a real photograph at
// 6000 x 4000, see BenchCorpus.h), written as PNG, LZW TIFF (strips of 233 rows) and lossy
// WebP by Qt, and by libpng and libtiff as an interlaced PNG, as a TIFF in libtiff's short
// default strips and as one with a 1500 x 1000 reduced-resolution page; without the
// photographs installed, a synthetic picture of the same size stands in.

#include "BenchCorpus.h"
#include "BenchTiming.h"
#include "loading/U_DecoderPresets.h"
#include "loading/U_ImageDecoder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QList>
#include <QTemporaryDir>
#include <algorithm>
#include <csetjmp>
#include <functional>
#include <png.h>
#include <tiffio.h>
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

bool WriteQt(const QString& path, const QImage& photo, const char* format, int quality, int compression) {
  QImageWriter writer(path, format);
  if (quality >= 0) writer.setQuality(quality);
  if (compression) writer.setCompression(compression);  // TIFF: LZW
  return writer.write(photo);
}

bool WriteInterlacedPng(const QString& path, const QImage& photo) {
  const QImage rgb = photo.convertToFormat(QImage::Format_RGB888);
  std::vector<png_bytep> rows(static_cast<size_t>(rgb.height()));
  for (int y = 0; y < rgb.height(); ++y) rows[size_t(y)] = const_cast<png_bytep>(rgb.constScanLine(y));
  FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(rgb.width()), png_uint_32(rgb.height()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// The photo in libtiff's default strips of about 8 KB, then, with preview, a
// reduced-resolution page of it, as scanners and editors add.
bool WriteLibTiff(const QString& path, const QImage& photo, bool preview) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) return false;
  bool ok = true;
  QList<QImage> pages = {photo};
  if (preview) pages << photo.scaled(1500, 1000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  for (const QImage& page : pages) {
    const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (page.width() != photo.width()) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_REDUCEDIMAGE));
    for (int y = 0; y < rgb.height() && ok; ++y)
      ok = TIFFWriteScanline(tif, const_cast<uchar*>(rgb.constScanLine(y)), uint32_t(y), 0) >= 0;
    ok = ok && TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return ok;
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
    std::function<bool(const QString&)> write;
  } files[] = {
      {"photo.png", [&](const QString& p) { return WriteQt(p, photo, "png", -1, 0); }},
      {"interlaced.png", [&](const QString& p) { return WriteInterlacedPng(p, photo); }},
      {"photo.tif", [&](const QString& p) { return WriteQt(p, photo, "tiff", -1, 1); }},
      {"short-strips.tif", [&](const QString& p) { return WriteLibTiff(p, photo, false); }},
      {"with-preview-page.tif", [&](const QString& p) { return WriteLibTiff(p, photo, true); }},
      {"photo.webp", [&](const QString& p) { return WriteQt(p, photo, "webp", 85, 0); }},
  };
  std::printf("Fast previews of a %dx%d photo (medians of %d interleaved rounds)\n", photo.width(), photo.height(), Runs);
  for (const TFile& f : files) {
    const QString path = dir.filePath(f.name);
    if (!f.write(path)) {
      std::printf("  %s: cannot write\n", f.name);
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
    PrintRatio("aborted 20 ms in (or finished) vs full decode", abortMs / fullMs, "lower is better", abortMs,
               fullMs);
    const double fastKb = PeakGrowthKb(path, true), fullKb = PeakGrowthKb(path, false);
    std::printf("  %-58s %6.3f   (lower is better; %.0f KB vs %.0f KB)\n", "fast preview's peak memory vs full decode's",
                fastKb / std::max(1.0, fullKb), fastKb, fullKb);
  }
  return 0;
}
