#pragma once
// Picture operations that the decoders and the loader share.

#include <QImage>
#include <QtGlobal>

// No decoder allocates a picture above this many pixels (640 MB at four bytes a pixel):
// large enough for any camera, small enough that a forged header cannot ask for gigabytes.
inline constexpr qint64 kMaxDecodePixels = 160'000'000;

inline bool DecodeSizeAllowed(qint64 width, qint64 height) {
  return width > 0 && height > 0 && width <= 1'000'000 && height <= 1'000'000 &&
         width * height <= kMaxDecodePixels;
}

// Applies the transform of an EXIF orientation value (2 to 8) so that the picture shows
// upright; 1 and values outside 1..8 leave it unchanged.
void ApplyExifOrientation(QImage& image, int orientation);

// True when the orientation swaps width and height (5 to 8).
inline bool OrientationSwapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

// Enlarges the canvas by the given number of columns on the left and rows on the top,
// filled with fill; the picture keeps its pixels at the new offset.
void EnlargeCanvas(QImage& image, int left, int top, QRgb fill);
