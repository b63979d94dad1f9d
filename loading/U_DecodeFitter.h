#pragma once
// The view's fitted copy of a large picture made while the picture is decoded: as rows
// become final in the decoder's target (written there straight, or placed turned), a thread
// of its own makes the part of the copy they complete, so on two cores the copy is ready
// when the decode ends instead of a reduction's time later.

#include "loading/U_AreaReduce.h"

#include <QImage>
#include <QSize>

#include <condition_variable>
#include <mutex>
#include <thread>

class TDecodeFitter {
public:
  // Worth a thread: a large picture on more than one core.
  static bool Worthwhile(QSize picture);

  // target: the decoder's picture at its final, turned size; fitted: the copy's size;
  // orientation (1 to 8): where the stored rows land in the target. Valid only when the
  // copy can be made this way.
  TDecodeFitter(const QImage& target, QSize fitted, int orientation);
  ~TDecodeFitter();  // stops at once, without finishing, and waits for the thread
  TDecodeFitter(const TDecodeFitter&) = delete;
  TDecodeFitter& operator=(const TDecodeFitter&) = delete;
  bool Valid() const { return fThread.joinable(); }

  // The stored rows [0, rows) are final in the target. From any thread, in order.
  void Final(int rows);
  // Once every stored row is final: waits for the rest of the copy and returns it.
  QImage Finish();

private:
  void Serve();

  TIncrementalFit fFit;
  TIncrementalFit::TEdge fEdge = TIncrementalFit::TEdge::Top;
  std::mutex fMutex;
  std::condition_variable fChanged;
  int fFinal = 0;  // stored rows final
  int fMade = 0;   // stored rows whose part of the copy is made
  bool fStop = false;
  std::thread fThread;
};
