#include "loading/U_DecodeFitter.h"

namespace {

// As for turning while decoding: below this a second thread costs more than it saves.
constexpr qint64 kFitPixels = 4'000'000;

}  // namespace

bool TDecodeFitter::Worthwhile(QSize picture) {
  return qint64(picture.width()) * picture.height() >= kFitPixels && std::thread::hardware_concurrency() > 1;
}

TDecodeFitter::TDecodeFitter(const QImage& target, std::function<QSize()> area, int orientation)
    : fTarget(target), fArea(std::move(area)) {
  using TEdge = TIncrementalFit::TEdge;
  // Stored row y lands in target row y (1, 2), row height-1-y (3, 4), column y (5, 8) or
  // column width-1-y (6, 7).
  switch (orientation) {
    case 3:
    case 4: fEdge = TEdge::Bottom; break;
    case 5:
    case 8: fEdge = TEdge::Left; break;
    case 6:
    case 7: fEdge = TEdge::Right; break;
    default: fEdge = TEdge::Top; break;
  }
  fThread = std::thread([this] { Serve(); });
}

TDecodeFitter::~TDecodeFitter() {
  {
    const std::lock_guard lock(fMutex);
    fStop = true;
  }
  fChanged.notify_all();
  if (fThread.joinable()) fThread.join();
}

void TDecodeFitter::Final(int rows) {
  {
    const std::lock_guard lock(fMutex);
    fFinal = rows;
  }
  fChanged.notify_all();
}

QImage TDecodeFitter::Finish() {
  {
    const std::lock_guard lock(fMutex);
    fFinishing = true;
  }
  fChanged.notify_all();
  fThread.join();  // the thread ends once everything final is made at the area of the end
  return fFit ? fFit->Result() : QImage();
}

TIncrementalFit* TDecodeFitter::CurrentFit() {
  const QSize size = FittedSize(fTarget.size(), fArea ? fArea() : QSize());
  if (size != fFitSize) {
    fFitSize = size;
    fFit = std::make_unique<TIncrementalFit>(fTarget, size);
    if (!fFit->Valid()) fFit.reset();
    fMade = 0;  // a new copy starts from the first row
  }
  return fFit.get();
}

void TDecodeFitter::Serve() {
  std::unique_lock lock(fMutex);
  for (;;) {
    fChanged.wait(lock, [this] { return fStop || fFinishing || fFinal != fMade; });
    if (fStop) return;
    const int rows = fFinal;
    const bool last = fFinishing;
    lock.unlock();
    // The lock taken in Final orders the rows' pixels before this read of them.
    if (TIncrementalFit* fit = CurrentFit()) fit->Advance(fEdge, rows);
    lock.lock();
    fMade = rows;
    if (last && fMade == fFinal) {
      // Finishing: the area asked once more, so the copy is of the size the view has now.
      lock.unlock();
      if (TIncrementalFit* fit = CurrentFit()) fit->Advance(fEdge, rows);
      return;
    }
  }
}
