// A rating written into a 24-megapixel camera JPEG against copying that file, both measured
// in the same run: the rating's write (read the file, rewrite the XMP packet in its segment,
// edit the EXIF tags in place, replace the file as one step) may cost at most 1.3 times a
// copy that is as careful (read the file, write it beside itself, flush it to the disk,
// rename it into place).

#include "collection/U_FileRating.h"
#include "loading/U_XmpData.h"
#include "platform/U_SafeFile.h"

#include "BenchCorpus.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir runDir;
  std::printf("Building the corpus ...\n");
  const QStringList corpus = bench::BuildCorpus(bench::CorpusFolder(runDir), 1);
  if (corpus.isEmpty()) {
    std::printf("The photographs of mate-backgrounds are not installed; nothing to measure.\n");
    return 0;
  }
  const QByteArray original = bench::ReadAll(corpus.first());
  const QString plain = runDir.filePath("plain.jpg");
  const QString withXmp = runDir.filePath("xmp.jpg");
  QFile(plain).remove();
  if (!ReplaceFileContent(plain, original, nullptr) || !ReplaceFileContent(withXmp, original, nullptr)) return 1;
  TXmpData xmp;
  xmp.SetXmpRating(1);
  if (!xmp.UpdateRatings(withXmp, true)) return 1;
  std::printf("Camera JPEG of 6000 x 4000, %.1f MB; median of 9 runs\n", original.size() / 1e6);

  const QString copy = runDir.filePath("copy.jpg");
  const double copyMs = MedianMs(
      [&] {
        QFile f(plain);
        f.open(QIODevice::ReadOnly);
        ReplaceFileContent(copy, f.readAll(), nullptr);
      },
      9);
  std::printf("  reference: the file copied safely %.1f ms\n", copyMs);
  for (const auto& [what, file] : {std::pair{"rating written, EXIF only / copy", plain},
                                   std::pair{"rating written, EXIF and XMP packet / copy", withXmp}}) {
    int stars = 0;
    const double ms = MedianMs(
        [&, file = file] {
          QString error;
          bool readOnly = false;
          WriteJpegRating(file, stars++ % 5 + 1, error, readOnly);
        },
        9);
    bench::PrintRatio(what, ms / copyMs, "at most 1.3", ms, copyMs);
  }
  return 0;
}
