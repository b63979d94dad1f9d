#pragma once
// The view's fitted copy of a large picture made while the picture is decoded: as rows
// become final in the decoder's target (written there straight, or placed turned), a thread
// of its own makes the part of the copy they complete, so on two cores the copy is ready
// when the decode ends instead of a reduction's time later. The view's area is asked again
// at every step: a window resized during the decode (maximised while its first picture
// loads) gets a copy of its new size, begun again from the rows final by then.

#include "loading/U_AreaReduce.h"

#include <QImage>
#include <QSize>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TDecodeFitter {
public:
  // Worth a thread: a large picture on more than one core.
  static bool Worthwhile(QSize picture);

  // target: the decoder's picture at its final, turned size; area: the view's area in
  // device pixels, asked from the fitter's thread; orientation (1 to 8): where the stored
  // rows land in the target.
  TDecodeFitter(const QImage& target, std::function<QSize()> area, int orientation);
  ~TDecodeFitter();  // stops at once, without finishing, and waits for the thread
  TDecodeFitter(const TDecodeFitter&) = delete;
  TDecodeFitter& operator=(const TDecodeFitter&) = delete;

  // The stored rows [0, rows) are final in the target. From any thread, in order.
  void Final(int rows);
  // Once every stored row is final: waits for the rest of the copy and returns it, null
  // when the area asks for a copy this way cannot make (an enlargement, no area).
  QImage Finish();

private:
  void Serve();
  // The fit for the area now, begun again when the area changed; null when none can be made.
  TIncrementalFit* CurrentFit();

  // The decoder's picture, outliving the fitter; only read, where final. Not a copy: a
  // second reference would make the decoder's next bits() copy the whole picture.
  const QImage& fTarget;
  const std::function<QSize()> fArea;
  TIncrementalFit::TEdge fEdge = TIncrementalFit::TEdge::Top;
  std::unique_ptr<TIncrementalFit> fFit;  // the fitter's thread only
  QSize fFitSize;
  std::mutex fMutex;
  std::condition_variable fChanged;
  int fFinal = 0;  // stored rows final
  int fMade = 0;   // stored rows whose part of the copy is made
  bool fFinishing = false;
  bool fStop = false;
  std::thread fThread;
};
