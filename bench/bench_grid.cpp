// The overview grid's speed and memory, each figure against a reference measured in the
// same run and against its goal:
//   warm cache: opening the folder until the first screen of the grid is complete
//     (goal 150 ms; reference: the first screen's cache entries read one after another)
//   cold cache: the first screen's thumbnails complete (goal 0.6 x the cells x one EXIF
//     thumbnail read alone), and the longest paint while they stream in (goal 8 ms)
//   scrolling by a screen: the paint that follows (goal 8 ms; reference: the same cells'
//     thumbnails drawn bare)
//   memory of the grid with 10,000 pictures after scrolling through all of them (goal
//     200 MB; reference: the pixels of one screen's thumbnails)
//
// Folders it makes in a temporary folder: 2,000 JPEGs of 1600 x 1067 with 160 x 120 EXIF
// thumbnails (the thumbnail figures), 10,000 small JPEGs (scrolling and memory). The
// desktop thumbnail cache is a folder of the run's own.

#include "BenchCorpus.h"
#include "BenchTiming.h"
#include "Common/U_UserInterface.h"
#include "app/U_PictureGrid.h"
#include "collection/U_PictureListModel.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_ThumbnailService.h"
#include "loading/U_ThumbnailSource.h"
#include "platform/U_ThumbnailCache.h"
#include "session/U_FolderOpener.h"
#include "session/U_RatingClient.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <string_view>

namespace {

using namespace bench;

constexpr int kViewWidth = 1600, kViewHeight = 1000, kCell = 160;

class TSilentUserInterface : public IUserInterface {
 public:
  TMsgResult MessageBox(const QString&, const QString&, TMsgIcon, TMsgButtons, std::optional<TMsgResult>) override { return TMsgResult::OK; }
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }
  TTaskDialogResult TaskDialog(const TTaskDialogSpec&) override { return {TaskIdCancel, {}}; }
  std::unique_ptr<IProgressDialog> CreateProgressDialog() override { return nullptr; }
};

// The grid with a stopwatch on each paint.
class TTimedGrid : public TPictureGrid {
 public:
  TTimedGrid() : TPictureGrid(gsGrid) {}
  double LongestPaintMs = 0;
  double LastPaintMs = 0;
  int Paints = 0;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QElapsedTimer t;
    t.start();
    TPictureGrid::paintEvent(event);
    LastPaintMs = double(t.nsecsElapsed()) / 1e6;
    LongestPaintMs = std::max(LongestPaintMs, LastPaintMs);
    ++Paints;
  }
};

// A collection, a folder opener, the thumbnails, the model and a grid, as the window has them.
struct TGridRig {
  TSilentUserInterface Ui;
  TVelkFileList Files;
  TRatingClient Rating{Files, Files.Settings(), nullptr};
  TFolderOpener Opener{Files, Rating, Ui};
  TThumbnailService Thumbs;
  TPictureListModel Model{Files, Thumbs, [this] { return Rating.Active(); }};
  TTimedGrid Grid;

  TGridRig() {
    Grid.SetPictureModel(&Model);
    Grid.resize(kViewWidth, kViewHeight);
    Grid.SetCellSize(kCell);
  }
  bool ScreenComplete() const {
    const auto [first, last] = Grid.VisibleRows();
    if (first < 0) return false;
    for (int r = first; r <= last; ++r)
      if (Model.index(r).data(TPictureListModel::ThumbStateRole).toInt() == int(TThumbState::Missing)) return false;
    return true;
  }
  // Runs the event loop until the screen's thumbnails are complete; its time in ms.
  double WaitScreen(const QElapsedTimer& since) {
    while (!ScreenComplete()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return double(since.nsecsElapsed()) / 1e6;
  }
  void WaitIdle() {
    while (Thumbs.QueuedCount() > 0 || Thumbs.WorkersRunning() > 0)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
  }
  int VisibleCells() const {
    const auto [first, last] = Grid.VisibleRows();
    return first < 0 ? 0 : last - first + 1;
  }
};

// A picture that differs from file to file: a gradient with a few blocks and a little
// noise, so that the files have a photograph's size rather than a flat picture's.
QImage SyntheticPhoto(int width, int height, int n) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator rng(quint32(n + 1));
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int noise = int(rng.generate() % 7) - 3;
      line[x] = qRgb(std::clamp((x * 255 / width + n * 37) % 256 + noise, 0, 255),
                     std::clamp((y * 255 / height + n * 11) % 256 + noise, 0, 255),
                     std::clamp(((x + y) * 255 / (width + height) + n * 5) % 256 + noise, 0, 255));
    }
  }
  QPainter p(&image);
  for (int i = 0; i < 6; ++i)
    p.fillRect(QRect(int(rng.bounded(width)), int(rng.bounded(height)), width / 5, height / 5),
               QColor::fromHsv(int(rng.bounded(360)), 160, 200));
  return image;
}

QStringList MakeFolder(const QString& folder, int count, QSize size, bool exifThumb) {
  QDir().mkpath(folder);
  QStringList files;
  // A handful of distinct pictures, each file marked with its number: encoding dominates.
  std::vector<QImage> bases;
  for (int i = 0; i < 8; ++i) bases.push_back(SyntheticPhoto(size.width(), size.height(), i));
  for (int n = 0; n < count; ++n) {
    QImage picture = bases[size_t(n % 8)];
    QPainter(&picture).fillRect(QRect((n * 53) % size.width(), (n * 29) % size.height(), size.width() / 8,
                                      size.height() / 8),
                                QColor::fromHsv(n % 360, 200, 220));
    QByteArray jpeg = Compress(picture, 90, TJSAMP_422);
    if (exifThumb) jpeg = WithApp1(jpeg, CameraExif(picture));
    const QString path = QStringLiteral("%1/IMG_%2.JPG").arg(folder).arg(n + 1, 5, 10, QLatin1Char('0'));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size()) return {};
    files << path;
  }
  return files;
}

void UseCache(const QString& root) { qputenv("XDG_CACHE_HOME", root.toUtf8()); }

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir dir;
  // "--make-folders DIR" only writes the two folders into DIR and keeps them, to open the
  // same pictures in other viewers.
  if (argc == 3 && std::string_view(argv[1]) == "--make-folders") {
    const QString root = QString::fromLocal8Bit(argv[2]);
    const bool made = MakeFolder(root + "/large", 2000, {1600, 1067}, true).size() == 2000 &&
                      MakeFolder(root + "/small", 10000, {320, 213}, true).size() == 10000;
    std::printf("%s\n", made ? "Made DIR/large and DIR/small" : "The folders could not be written");
    return made ? 0 : 1;
  }
  QApplication app(argc, argv);
  std::printf("Cores %d, thumbnail workers %d\n", QThread::idealThreadCount(), TThumbnailService::DefaultWorkers());
  std::printf("Making 2,000 JPEGs of 1600 x 1067 with EXIF thumbnails and 10,000 small JPEGs ...\n");
  const QStringList large = MakeFolder(dir.filePath("large"), 2000, {1600, 1067}, true);
  const QStringList small = MakeFolder(dir.filePath("small"), 10000, {320, 213}, true);
  if (large.size() != 2000 || small.size() != 10000) {
    std::fprintf(stderr, "The folders could not be written\n");
    return 1;
  }

  // --- the thumbnail figures, on the large folder
  std::printf("\nThumbnails, %d x %d grid of %d px cells, 2,000 pictures:\n", kViewWidth, kViewHeight, kCell);
  int cells = 0;
  {
    // The reference first, so that neither side pays for the process's first decode: one
    // EXIF thumbnail read and decoded after the other, of files the grid shows later.
    TImageDecoder decoder;
    decoder.Options().ReadMetadata = false;
    const double perFile = MedianMs([&] {
      QImage thumb;
      for (int i = 0; i < 50; ++i) decoder.LoadJpegExifThumbnail(large[100 + i], thumb);
    }) / 50;
    UseCache(dir.filePath("probe-cache"));
    const double ours = MedianMs([&] {
      QImage thumb;
      for (int i = 0; i < 50; ++i) GridThumbnail(large[300 + i], 148, thumb);
    }, 1) / 50;
    const TThumbnailCache probe;
    const double lookup = MedianMs([&] {
      QImage thumb;
      for (int i = 0; i < 50; ++i) probe.GetThumbnail(large[400 + i], 148, tfInCacheOnly, thumb);
    }, 1) / 50;

    UseCache(dir.filePath("cold-cache"));
    TGridRig rig;
    rig.Grid.show();
    QElapsedTimer t;
    t.start();
    rig.Opener.BrowseFolder(dir.filePath("large"), false, false);
    const double opened = double(t.nsecsElapsed()) / 1e6;
    // From the opening on: the thumbnails start as soon as the order is known.
    const double cold = rig.WaitScreen(t);
    cells = rig.VisibleCells();
    const double reference = cells * perFile;
    std::printf("  %-58s %6.2f ms (%d cells on the screen)\n", "opening the folder (scan, sort, model)", opened, cells);
    // For information: one cell's work alone, and the desktop cache's look-up that finds nothing.
    std::printf("  %-58s %6.3f ms (EXIF thumbnail read %.3f ms, cache miss %.3f ms)\n",
                "one cell's thumbnail made alone, cold", ours, perFile, lookup);
    PrintRatio("cold: open to first screen / (cells x EXIF thumbnail read)", cold / reference, "goal <= 0.6", cold,
               reference);
    std::printf("  %-58s %6.2f ms (goal <= 8 ms; %d paints)\n", "cold: longest paint while thumbnails stream in",
                rig.Grid.LongestPaintMs, rig.Grid.Paints);
    rig.WaitIdle();
  }
  {
    // Warm: the desktop cache holds the entries (as after an earlier visit or the
    // precacher), this run's memory holds nothing.
    UseCache(dir.filePath("warm-cache"));
    for (int i = 0; i < 4 * cells && i < large.size(); ++i) ThumbnailRequest(large[i], 256);
    const TThumbnailCache cache;
    const double reference = MedianMs([&] {
      QImage entry;
      for (int i = 0; i < cells; ++i) cache.Lookup(large[i], 256, entry);
    });
    TGridRig rig;
    rig.Grid.show();
    QElapsedTimer t;
    t.start();
    rig.Opener.BrowseFolder(dir.filePath("large"), false, false);
    const double warm = rig.WaitScreen(t);
    PrintRatio("warm: open to first screen complete / goal 150 ms", warm / 150.0, "goal <= 1", warm, 150.0);
    PrintRatio("warm: open to first screen / the screen's entries read alone", warm / reference, "information", warm,
               reference);
    rig.WaitIdle();
  }

  // --- scrolling and memory, on the small folder
  std::printf("\nScrolling and memory, 10,000 pictures:\n");
  UseCache(dir.filePath("small-cache"));
  const long before = StatusKb("VmRSS:");
  {
    TGridRig rig;
    rig.Grid.show();
    rig.Opener.BrowseFolder(dir.filePath("small"), false, false);
    QElapsedTimer t;
    t.start();
    rig.WaitScreen(t);
    rig.WaitIdle();
    // The reference: the thumbnails of one screen drawn bare into a picture of the view's size.
    const auto [first, last] = rig.Grid.VisibleRows();
    QImage canvas(kViewWidth, kViewHeight, QImage::Format_RGB32);
    const double bare = MedianMs([&] {
      QPainter p(&canvas);
      for (int r = first; r <= last; ++r) {
        const QImage thumb = rig.Model.index(r).data(TPictureListModel::ThumbnailRole).value<QImage>();
        p.drawImage(rig.Grid.visualRect(rig.Model.index(r)).topLeft(), thumb);
      }
    });
    // Scrolling by a screen: the next screen was asked for ahead, so it paints complete.
    std::vector<double> paints;
    QScrollBar* bar = rig.Grid.verticalScrollBar();
    const int pages = bar->maximum() / std::max(1, bar->pageStep());
    for (int page = 1; page <= pages; ++page) {
      bar->setValue(page * bar->pageStep());
      rig.Grid.viewport()->repaint();
      paints.push_back(rig.Grid.LastPaintMs);
      // Through all of them at reading speed: each screen completes before the next.
      QElapsedTimer w;
      w.start();
      rig.WaitScreen(w);
    }
    std::sort(paints.begin(), paints.end());
    const double median = paints[paints.size() / 2], worst = paints.back();
    PrintRatio("scroll by a screen: median paint / goal 8 ms", median / 8.0, "goal <= 1", median, 8.0);
    PrintRatio("scroll by a screen: longest paint / goal 8 ms", worst / 8.0, "goal <= 1", worst, 8.0);
    PrintRatio("scroll by a screen: median paint / the thumbnails drawn bare", median / bare, "information", median,
               bare);
    rig.WaitIdle();
    const double grid = double(StatusKb("VmRSS:") - before) / 1024.0;
    const double screen = double(rig.VisibleCells()) * 148 * 148 * 4 / (1 << 20);
    std::printf("  %-58s %6.1f MB (goal <= 200 MB; ratio %.3f; thumbnail cache %.1f MB, one screen's pixels %.1f MB)\n",
                "memory of the grid after scrolling through all", grid, grid / 200.0,
                double(rig.Thumbs.CacheBytes()) / (1 << 20), screen);
  }
  return 0;
}
