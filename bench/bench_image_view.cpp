// Picture view speed in a 1920 x 1080 view, each figure a ratio against a bare TurboJPEG
// decode of the same camera JPEG measured in the same run:
//   a newly arrived picture shown: assigned, repainted, its fitted copy made and painted
//   a preloaded picture shown: it comes with the fitted copy the loader made, one blit
//   a repaint of the same picture: the fitted copy blitted again
//   (for information) a repaint zoomed to 100 %, and making the fitted copy alone
//
// The picture is a 6000 x 4000 camera JPEG from BenchCorpus.h (Debian's mate-backgrounds
// photographs), decoded once with the program's decoder.
// VELKORA_BENCH_CORPUS=<folder> keeps the generated corpus there for later runs.

#include "BenchCorpus.h"
#include "BenchTiming.h"
#include "app/U_ImageView.h"
#include "loading/U_AreaReduce.h"
#include "loading/U_ImageDecoder.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

namespace {

using namespace bench;

constexpr int Runs = 9;


}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString corpusDir = CorpusFolder(dir);
  std::printf("Building the corpus ...\n");
  const QStringList corpus = BuildCorpus(corpusDir, 1);
  if (corpus.isEmpty()) {
    std::fprintf(stderr,
                 "The corpus is made from the photographs of Debian's mate-backgrounds package.\n"
                 "Install it first: apt-get install mate-backgrounds\n");
    return 2;
  }
  const QString path = corpus.first();
  TImageDecoder decoder;
  QImage picture;
  if (!decoder.LoadFromFile(path, picture)) {
    std::fprintf(stderr, "%s could not be decoded\n", qPrintable(path));
    return 1;
  }
  // Two pictures with the same pixels but distinct identities, shown in turn, so that every
  // showing is a new picture to the view, as paging is.
  const QImage pictures[2] = {picture, picture.copy()};

  TImageView view;
  view.resize(1920, 1080);
  view.show();
  for (int i = 0; i < 10; ++i) QApplication::processEvents();

  const double bare = MedianMs([&] { BareTurboJpeg(path); }, Runs);

  int turn = 0;
  const double shown = MedianMs(
      [&] {
        view.AssignBitmap(pictures[++turn % 2]);
        view.Repaint();
        view.repaint();
      },
      Runs);
  // As the loader hands a preloaded picture over: with its fitted copy made beforehand.
  QImage fresh[2];
  const QSize target = FittedSize(picture.size(), view.FitArea());
  const QImage fitted[2] = {ScaleForView(pictures[0], target, fresh[0]), ScaleForView(pictures[1], target, fresh[1])};
  const int copiesBeforePreloaded = view.ScaledCopyCount();
  const double preloaded = MedianMs(
      [&] {
        ++turn;
        view.AssignBitmap(pictures[turn % 2], fitted[turn % 2]);
        view.Repaint();
        view.repaint();
      },
      Runs);
  const bool preloadedBlitOnly = view.ScaledCopyCount() == copiesBeforePreloaded;
  const int copiesBefore = view.ScaledCopyCount();
  const double repainted = MedianMs(
      [&] {
        view.Repaint();
        view.repaint();
      },
      Runs);
  const bool blitOnly = view.ScaledCopyCount() == copiesBefore;

  view.ZoomAt(100, QPoint(960, 540));
  const double zoomed = MedianMs([&] { view.repaint(); }, Runs);
  view.SetFit(true);

  std::printf("Picture view, 1920 x 1080; %dx%d camera JPEG; median of %d runs\n", picture.width(),
              picture.height(), Runs);
  std::printf("  reference: bare TurboJPEG full decode %.1f ms\n", bare);
  PrintRatio("new picture shown (copy made and painted) / decode", shown / bare, "at most 0.15", shown, bare);
  PrintRatio("preloaded picture shown (fitted copy ready) / decode", preloaded / bare, "at most 0.03", preloaded,
             bare);
  if (!preloadedBlitOnly) std::printf("  !! a preloaded picture was scaled again by the view\n");
  PrintRatio("same picture repainted / decode", repainted / bare, "at most 0.02", repainted, bare);
  if (!blitOnly) std::printf("  !! the repaint made a new fitted copy\n");
  PrintRatio("repaint zoomed to 100 % / decode", zoomed / bare, "for information", zoomed, bare);
  return 0;
}
