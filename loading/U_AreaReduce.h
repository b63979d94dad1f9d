#pragma once
// Shrinking a picture for the screen: an area-averaging reduction (what Qt's smooth scaling
// does when it shrinks) in one pass over the picture, on SSE2 where the processor has it,
// and the fitted copy that the picture view paints.
//
// Thread-safe: the functions touch only their arguments; a large reduction splits its rows
// between up to four threads of its own, which end before it returns.

#include <QImage>
#include <QSize>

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
