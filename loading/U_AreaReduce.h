#pragma once
// Shrinking a picture for the screen: an area-averaging reduction (what Qt's smooth scaling
// does when it shrinks) in one pass over the picture, on SSE2 where the processor has it,
// and the fitted copy that the picture view paints.
//
// Thread-safe: the functions touch only their arguments; a large reduction splits its rows
// between up to four threads of its own, which end before it returns.

#include <QImage>
#include <QSize>

#include <memory>

// source reduced to size (each side at most the source's). recycled's memory is written
// again when it has the right size and format and nobody else shares it: fresh memory costs
// a page fault for every 4 KB.
QImage AreaReduce(const QImage& source, QSize size, QImage& recycled);

// The size of picture fitted into area (both in device pixels): as large as the area allows,
// aspect kept, at least one pixel a side. The view and the loader, which makes the fitted
// copies ahead of time, must agree on it to the pixel.
QSize FittedSize(QSize picture, QSize area);

// The view's fitted copy of picture at target size, opaque: transparent parts come out
// black, the view's background, so that its repaint is a plain copy.
QImage ScaleForView(const QImage& picture, QSize target, QImage& recycled);

// The fitted copy of a picture that is still being written (decoded), made a part at a time
// as the picture's rows or columns become final, growing from one edge. Each call makes the
// target pixels whose source pixels are all final by then; the result is ScaleForView's,
// pixel for pixel. Used by one thread at a time; the picture's memory stays where it is.
class TIncrementalFit {
public:
  enum class TEdge { Top, Bottom, Left, Right };

  // picture: RGB32 at its final size; target: FittedSize of it, each side at most the
  // picture's. Not Valid for anything else (the caller then fits the finished picture).
  TIncrementalFit(const QImage& picture, QSize target);
  ~TIncrementalFit();
  TIncrementalFit(const TIncrementalFit&) = delete;
  TIncrementalFit& operator=(const TIncrementalFit&) = delete;
  bool Valid() const;

  // The picture's rows (Top, Bottom) or columns (Left, Right) are final from that edge,
  // extent of them deep.
  void Advance(TEdge edge, int extent);
  // The copy, once the whole picture was final at an Advance.
  QImage Result() const;

private:
  struct TState;
  std::unique_ptr<TState> fState;
};
