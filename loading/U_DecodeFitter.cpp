#include "loading/U_DecodeFitter.h"

namespace {

// As for turning while decoding: below this a second thread costs more than it saves.
constexpr qint64 kFitPixels = 4'000'000;

}  // namespace

bool TDecodeFitter::Worthwhile(QSize picture) {
  return qint64(picture.width()) * picture.height() >= kFitPixels && std::thread::hardware_concurrency() > 1;
}

TDecodeFitter::TDecodeFitter(const QImage& target, QSize fitted, int orientation) : fFit(target, fitted) {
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
  if (fFit.Valid()) fThread = std::thread([this] { Serve(); });
}

TDecodeFitter::~TDecodeFitter() {
  if (!fThread.joinable()) return;
  {
    const std::lock_guard lock(fMutex);
    fStop = true;
  }
  fChanged.notify_all();
  fThread.join();
}

void TDecodeFitter::Final(int rows) {
  {
    const std::lock_guard lock(fMutex);
    fFinal = rows;
  }
  fChanged.notify_all();
}

QImage TDecodeFitter::Finish() {
  if (!fThread.joinable()) return {};
  {
    std::unique_lock lock(fMutex);
    fChanged.wait(lock, [this] { return fMade == fFinal; });
    fStop = true;
  }
  fChanged.notify_all();
  fThread.join();
  return fFit.Result();
}

void TDecodeFitter::Serve() {
  std::unique_lock lock(fMutex);
  for (;;) {
    fChanged.wait(lock, [this] { return fStop || fFinal != fMade; });
    if (fStop) return;
    const int rows = fFinal;
    lock.unlock();
    // The lock taken in Final orders the rows' pixels before this read of them.
    fFit.Advance(fEdge, rows);
    lock.lock();
    fMade = rows;
    fChanged.notify_all();
  }
}
