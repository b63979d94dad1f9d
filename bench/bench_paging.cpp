// Paging through a folder of camera JPEGs with the real collection, loader and view loader
// (tied as the window ties them), headless,
// each figure a ratio against a bare full decode (TurboJPEG) of the same files measured in
// the same run:
//   NextFile -> first picture in the view, not cached, thumbnail cache empty
//   NextFile -> the full picture (OnLoaded with Done), fitted to the view, not cached, vs full
//   decode + the 10 ms the collection waits before it asks for a photo
//   NextFile -> Done for a picture that was preloaded
//   paging at one step every 400 ms: the share of steps that find their picture preloaded
//   with the thumbnail cache filled by the precacher: the first picture
//   peak memory while paging, in decoded pictures
// The corpus is bench/BenchCorpus.h's (needs `apt-get install mate-backgrounds`).

#include "BenchCorpus.h"
#include "loading/U_LinkedView.h"
#include "loading/U_AreaReduce.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_JpegMetaEditor.h"
#include "platform/U_SafeFile.h"
#include "loading/U_MyImageLoader.h"
#include "loading/U_Precacher.h"
#include "session/U_CollectionLoading.h"
#include "session/U_ViewLoader.h"


#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace bench;

constexpr int CorpusSize = 20;

// A view that notes when the first picture after a mark arrived.
class TTimingView : public ILinkedView {
public:
  int ViewWidth() const override { return 1920; }
  int ViewHeight() const override { return 1080; }
  QSize FitArea() const override { return {1920, 1080}; }
  void AssignBitmap(const QImage& bitmap, const QImage& fitted) override {
    // What the picture view does before the picture is on screen: a fitted copy of the right
    // size is painted as it is, any other picture is scaled first.
    fBitmap = bitmap;
    const QSize target = FittedSize(bitmap.size(), FitArea());
    fFitted = fitted;
    if (!bitmap.isNull() && fitted.size() != target) fFitted = ScaleForView(bitmap, target, fRecycled);
    if (FirstPictureMs < 0) FirstPictureMs = double(Clock.nsecsElapsed()) / 1e6;
  }
  void AssignParams(const TImageParams&) override {}
  void ShowStale() override {}
  void ShowFresh() override {}
  void Repaint() override {}

  void Mark() {
    FirstPictureMs = -1;
    Clock.start();
  }
  QElapsedTimer Clock;
  double FirstPictureMs = -1;

private:
  QImage fBitmap;
  QImage fFitted;
  QImage fRecycled;
};

class TPager {
public:
  TPager(const QStringList& files, bool useCache = true)
      : fLoader(&fContext), fViewLoader(fLoader, &fView, fList.Settings()), fTie(fList, fViewLoader) {
    fList.Settings().UseLoadCache = useCache;
    QObject::connect(&fList, &TVelkFileList::OnLoaded, [this](bool done, ELoadStatus) {
      if (done && fDoneMs < 0) fDoneMs = double(fView.Clock.nsecsElapsed()) / 1e6;
      if (done && fLoop.isRunning()) fLoop.quit();
    });
    for (const QString& f : files) fList.Add()->SetFilename(f);
    fView.Mark();
    fDoneMs = -1;
    fList.Init(QFileInfo(files.first()).absolutePath());
    WaitDone();
  }

  TVelkFileList& List() { return fList; }
  TTimingView& View() { return fView; }

  // One step forward; returns the time to the first picture and to Done.
  std::pair<double, double> Step() {
    fView.Mark();
    fDoneMs = -1;
    fList.NextFile();
    WaitDone();
    return {fView.FirstPictureMs, fDoneMs};
  }

  void WaitDone() {
    if (fDoneMs >= 0) return;
    QTimer::singleShot(20000, &fLoop, &QEventLoop::quit);
    fLoop.exec();
  }

  // Serves the event loop for ms milliseconds.
  static void Pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

  bool NextIsCached() {
    const TVelkFileItem* next = fList.AssumedNextFile(1);
    return next && fLoader.isCached(next->Filename());
  }

private:
  TTimingView fView;
  TVelkFileList fList;
  QObject fContext;  // where the loader's results are delivered
  TMyImageLoader fLoader;
  TViewLoader fViewLoader;
  TCollectionLoading fTie;
  QEventLoop fLoop;
  double fDoneMs = -1;
};

// The files again in a folder of their own, each turned upright by the orientation tag 6:
// portrait photos as a camera held upright stores them.
QStringList PortraitCorpus(const QString& corpusDir, const QStringList& files) {
  const QString folder = corpusDir + "/portrait";
  QDir().mkpath(folder);
  QStringList out;
  for (const QString& f : files) {
    const QString path = folder + "/" + QFileInfo(f).fileName();
    if (!QFile::exists(path)) {
      TJpegMetaEditor editor(ReadAll(f));
      if (!editor.SetIntegerTag(TExifDir::Ifd0, 0x0112, 6) || !ReplaceFileContent(path, editor.Data(), nullptr))
        return {};
    }
    out << path;
  }
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}


}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  qputenv("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());  // an empty thumbnail cache
  const QString corpusDir = CorpusFolder(dir);
  std::printf("Building the corpus of %d camera JPEGs ...\n", CorpusSize);
  const QStringList corpus = BuildCorpus(corpusDir, CorpusSize);
  if (corpus.size() != CorpusSize) {
    std::fprintf(stderr, "The corpus is made from Debian's mate-backgrounds photographs.\n"
                         "Install them first: apt-get install mate-backgrounds\n");
    return 2;
  }

  std::vector<double> bare;
  for (const QString& f : corpus.mid(0, 7)) {
    QElapsedTimer t;
    t.start();
    BareTurboJpeg(f);
    bare.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  const double full = Median(bare);
  std::printf("Bare full decode of a 6000 x 4000 JPEG: %.1f ms (median of %zu)\n\n", full, bare.size());

  // Not cached: each step follows the previous Done at once, before any preload starts.
  std::vector<double> first, done;
  {
    TPager pager(corpus);
    for (int i = 0; i < 8; ++i) {
      const auto [f, d] = pager.Step();
      first.push_back(f);
      done.push_back(d);
    }
  }
  const double firstMs = Median(first), doneMs = Median(done);
  PrintRatio("NextFile -> first picture, not cached / full decode", firstMs / full, "at most 0.25", firstMs, full);
  PrintRatio("NextFile -> Done, not cached / (full decode + 10 ms)", doneMs / (full + 10), "at most 1.15", doneMs,
        full + 10);

  // Portrait photos as cameras write them: the same pictures, stored landscape and turned
  // upright by their EXIF orientation (6).
  std::vector<double> portraitDone;
  {
    TPager pager(PortraitCorpus(corpusDir, corpus.mid(0, 9)));
    for (int i = 0; i < 8; ++i) portraitDone.push_back(pager.Step().second);
  }
  const double portraitMs = Median(portraitDone);
  PrintRatio("NextFile -> Done, portrait, not cached / landscape", portraitMs / doneMs, "at most 1.1", portraitMs,
             doneMs);

  // Preloaded: wait until the next photo is in the cache, then step.
  std::vector<double> preloaded;
  {
    TPager pager(corpus);
    for (int i = 0; i < 8; ++i) {
      for (int w = 0; w < 400 && !pager.NextIsCached(); ++w) TPager::Pause(10);
      preloaded.push_back(pager.Step().second);
    }
  }
  const double preloadedMs = Median(preloaded);
  PrintRatio("NextFile -> Done, preloaded / full decode", preloadedMs / full, "at most 0.05", preloadedMs, full);

  // A photographer looks at the first picture for two seconds, then pages on at a steady
  // 400 ms a picture; memory measured meanwhile.
  int found = 0, steps = 0;
  double peakRatio = 0;
  {
    // The peak counts from the resident set before the collection exists: its cache, the
    // loader's working picture, the view's copy and the fast previews.
    const long before = StatusKb("VmRSS:");
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
    refs.close();
    TPager pager(corpus);
    TPager::Pause(2000);
    for (int i = 1; i < CorpusSize; ++i) {
      TPager::Pause(400);
      found += pager.NextIsCached() ? 1 : 0;
      ++steps;
      pager.List().NextFile();
    }
    pager.WaitDone();
    const long peak = StatusKb("VmHWM:");
    peakRatio = double(peak - before) * 1024.0 / (6000.0 * 4000.0 * 4.0);
  }
  std::printf("  %-58s %6.1f %%  (at least 90 %%; %d of %d steps)\n", "steps every 400 ms finding their picture preloaded",
              100.0 * found / steps, found, steps);
  std::printf("  %-58s %6.2f   (at most 7; growth of the resident set over a decoded picture)\n",
              "peak memory while paging / one decoded picture", peakRatio);

  // The precacher has filled the thumbnail cache: its previews come first.
  {
    TPrecacher precacher(corpusDir);
    for (const QString& f : corpus) precacher.AddFile(f);
    precacher.PrecacheThumbs = true;
    precacher.Execute(std::stop_token());
  }
  std::vector<double> precached;
  {
    TPager pager(corpus);
    for (int i = 0; i < 8; ++i) precached.push_back(pager.Step().first);
  }
  const double precachedMs = Median(precached);
  PrintRatio("NextFile -> first picture, thumbnails precached / full decode", precachedMs / full, "at most 0.15",
        precachedMs, full);
  return 0;
}
