// Decoding speed, each figure a ratio against a reference measured in the same run:
//   full decode of a camera JPEG      vs a bare TurboJPEG decode, and vs QImageReader
//   a >= 1024-pixel DCT preview       vs the full decode
//   a RAW file's embedded JPEG        vs bare LibRaw thumbnail unpacking + TurboJPEG
//   a cached 1024-pixel thumbnail     vs the full decode
//   an EXIF-thumbnail fast preview    vs the full decode
//   peak memory of one full decode    vs the decoded picture's size
//
// The corpus is built at start: real photographs from Debian's mate-backgrounds package
// (install it with `apt-get install mate-backgrounds`), each made camera-sized (6000 x 4000
// with a little sensor-like noise), encoded at quality 92 with an EXIF block and a 160 x 120
// EXIF thumbnail as cameras write them; plus the RAW files of ../shared/fixtures.
// VELKORA_BENCH_CORPUS=<folder> keeps the generated corpus there for later runs.

#include "BenchCorpus.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_ThumbnailSource.h"
#include "platform/U_ThumbnailCache.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench;

constexpr int Runs = 7;
constexpr int CorpusSize = 3;

// One timed call. The figures here compare operations with each other, so they are timed in
// interleaved rounds (every operation once a round) rather than with BenchTiming.h's median
// of back-to-back runs: on a shared machine the load then falls on all of them alike.
template <typename Fn>
double TimeMs(Fn&& fn) {
  QElapsedTimer t;
  t.start();
  fn();
  return double(t.nsecsElapsed()) / 1e6;
}

// The reference for previews: LibRaw's own thumbnail unpacking and TurboJPEG.
void BareLibRawThumb(const QString& path) {
  LibRaw raw;
  if (raw.open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS || raw.unpack_thumb() != LIBRAW_SUCCESS)
    return;
  const libraw_thumbnail_t& t = raw.imgdata.thumbnail;
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(t.thumb), t.tlength, &w, &h, &sub, &cs);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size_t(w) * size_t(h) * 4]);
  tjDecompress2(tj, reinterpret_cast<const unsigned char*>(t.thumb), t.tlength, buffer.get(), w, w * 4, h,
                TJPF_BGRX, 0);
  tjDestroy(tj);
}

// Peak resident memory of one full decode, measured in a child process so that nothing
// else the benchmark holds is counted: the peak is reset, the decode runs, the peak is read.
double PeakMemoryRatio(const QString& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    TImageDecoder decoder;
    QImage warm;
    decoder.LoadFromFile(path, warm, QSize(64, 64));  // libraries loaded, pools set up
    warm = QImage();
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
    refs.close();
    const long before = StatusKb("VmRSS:");
    TImageDecoder fresh;
    QImage image;
    fresh.LoadFromFile(path, image);
    const long peak = StatusKb("VmHWM:");
    const double ratio = double(peak - before) * 1024.0 / double(image.sizeInBytes());
    [[maybe_unused]] const ssize_t n = write(fds[1], &ratio, sizeof ratio);
    _exit(0);
  }
  close(fds[1]);
  double ratio = -1;
  if (read(fds[0], &ratio, sizeof ratio) != sizeof ratio) ratio = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return ratio;
}


}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (!QDir(kBackgrounds).exists()) {
    std::fprintf(stderr,
                 "The corpus is made from the photographs of Debian's mate-backgrounds package.\n"
                 "Install it first: apt-get install mate-backgrounds\n");
    return 2;
  }
  QTemporaryDir dir;
  qputenv("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());  // the user's cache stays untouched
  // VELKORA_BENCH_CORPUS names a folder that keeps the corpus between runs.
  const QString corpusDir = CorpusFolder(dir);
  std::printf("Building the corpus ...\n");
  const QStringList corpus = BuildCorpus(corpusDir, CorpusSize);
  if (corpus.isEmpty()) {
    std::fprintf(stderr, "No photographs found in %s\n", kBackgrounds);
    return 2;
  }
  qint64 bytes = 0;
  for (const QString& p : corpus) bytes += QFileInfo(p).size();
  std::printf("Corpus: %lld camera JPEGs of 6000 x 4000, quality 92, %.1f MB on average; "
              "fastest of %d interleaved runs, summed over the files\n\n",
              static_cast<long long>(corpus.size()), double(bytes) / corpus.size() / 1e6, Runs);

  double bare = 0, full = 0, recycled = 0, qt = 0, preview = 0, cached = 0, exifThumb = 0;
  QSize previewSize, thumbSize, exifSize;
  for (const QString& path : corpus) {
    TImageDecoder decoder;
    TImageDecoder fast;
    fast.Options().JPEG_GetExifThumbnail = true;
    QImage image, small;
    ThumbnailRequest(path, 1024);
    // Each run times every operation once, so that all of them meet the same load of the
    // machine; the fastest run of each counts.
    double t[7] = {1e18, 1e18, 1e18, 1e18, 1e18, 1e18, 1e18};
    for (int r = 0; r < Runs; ++r) {
      t[0] = std::min(t[0], TimeMs([&] { BareTurboJpeg(path); }));
      // The previous picture is still held (by the view, the cache), so the decode needs a
      // new one, as the reference does.
      t[1] = std::min(t[1], TimeMs([&] { decoder.LoadFromFile(path, image); }));
      // The previous picture let go: the decoder writes into its memory again.
      t[2] = std::min(t[2], TimeMs([&] {
                        image = QImage();
                        decoder.LoadFromFile(path, image);
                      }));
      t[3] = std::min(t[3], TimeMs([&] { image = QImageReader(path).read(); }));
      t[4] = std::min(t[4], TimeMs([&] { decoder.LoadFromFile(path, small, QSize(1024, 1024)); }));
      previewSize = small.size();
      t[5] = std::min(t[5], TimeMs([&] { GetThumbFromCache(small, path, 1024, tfInCacheOnly); }));
      thumbSize = small.size();
      t[6] = std::min(t[6], TimeMs([&] { fast.LoadFromFile(path, small); }));
      exifSize = small.size();
    }
    bare += t[0];
    full += t[1];
    recycled += t[2];
    qt += t[3];
    preview += t[4];
    cached += t[5];
    exifThumb += t[6];
  }
  std::printf("Camera JPEG\n");
  PrintRatio("full decode / bare TurboJPEG", full / bare, "at most 1.10", full, bare);
  PrintRatio("full decode / QImageReader", full / qt, "below 1", full, qt);
  PrintRatio("full decode into recycled memory / bare", recycled / bare, "for information", recycled, bare);
  std::printf("  (preview %dx%d, cached thumbnail %dx%d, EXIF thumbnail %dx%d)\n", previewSize.width(),
              previewSize.height(), thumbSize.width(), thumbSize.height(), exifSize.width(), exifSize.height());
  PrintRatio("DCT-scaled preview (>= 1024 px) / full decode", preview / full, "at most 0.80", preview, full);
  PrintRatio("cached 1024-px thumbnail / full decode", cached / full, "at most 0.25", cached, full);
  PrintRatio("EXIF-thumbnail fast preview / full decode", exifThumb / full, "at most 0.10", exifThumb, full);
  std::printf("  %-44s %6.3f   (at most 1.30)\n", "peak memory of a full decode / picture size",
              PeakMemoryRatio(corpus.first()));

  const QString fixtures = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + "/../../shared/fixtures";
  const struct {
    const char* file;
    const char* as;
  } raws[] = {{"nef/NEF.exif", "a.nef"}, {"arw/ARW.exif", "a.arw"}, {"dng/canon_eos_6d.dng", "a.dng"}};
  double rawOurs = 0, rawBare = 0;
  std::printf("\nRAW embedded JPEG\n");
  for (const auto& r : raws) {
    const QString path = dir.filePath(r.as);
    if (!QFile::copy(fixtures + "/" + r.file, path)) {
      std::printf("  %s: fixture missing, skipped\n", r.file);
      continue;
    }
    TImageDecoder decoder;
    decoder.Options().RAW_GetEmbeddedJpeg = true;
    QImage image;
    double ours = 1e18, reference = 1e18;
    for (int run = 0; run < Runs; ++run) {
      ours = std::min(ours, TimeMs([&] { decoder.LoadFromFile(path, image); }));
      reference = std::min(reference, TimeMs([&] { BareLibRawThumb(path); }));
    }
    std::printf("  %-22s %5dx%-5d %8.1f ms vs %8.1f ms  %6.3f\n", r.file, image.width(), image.height(), ours,
                reference, ours / reference);
    rawOurs += ours;
    rawBare += reference;
  }
  if (rawBare > 0) PrintRatio("embedded JPEG / bare LibRaw + TurboJPEG", rawOurs / rawBare, "at most 1.20", rawOurs, rawBare);
  return 0;
}
