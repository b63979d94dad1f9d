/*
 * Shrinks a picture by whole-number box averaging. ReductionFactor picks the largest integer
 * factor that keeps a size at or above a hint. TRowReducer takes source rows top to bottom, adds
 * each run of factor pixels into four totals per output column, and writes their rounded averages
 * as one output row once rowFactor rows, or the last row, have come in.
 */
#include "loading/U_ReducedDecode.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Hint sides of zero or less are ignored. Flooring 1/f keeps the result from falling below the
// hint: 6000 to 260 gives f 0.0433, factor 23, and 261 columns.
int ReductionFactor(QSize size, QSize hint) {
  if (size.isEmpty() || (hint.width() <= 0 && hint.height() <= 0)) return 1;
  double f = std::numeric_limits<double>::infinity();
  if (hint.width() > 0) f = double(hint.width()) / size.width();
  if (hint.height() > 0) f = std::min(f, double(hint.height()) / size.height());
  if (f >= 1) return 1;
  // The small tolerance keeps an exact fit (6000 to 250: 24) from rounding to one less.
  return std::max(1, int(std::floor(1.0 / f + 1e-9)));
}

TRowReducer::TRowReducer(int width, int height, int factor, bool alpha, int rowFactor)
    // Up to 4096 x 4096 pixels of 255 fit a 32-bit sum.
    : fWidth(width), fHeight(height), fFactor(std::clamp(factor, 1, 4096)),
      fRowFactor(std::clamp(rowFactor > 0 ? rowFactor : factor, 1, 4096)), fAlpha(alpha) {
  if (width <= 0 || height <= 0) return;
  // Ceiling division, so edge blocks may be partial: width 10 with factor 4 gives 3 columns, the
  // last from 2 pixels.
  const int outWidth = (width + fFactor - 1) / fFactor, outHeight = (height + fRowFactor - 1) / fRowFactor;
  fImage = QImage(outWidth, outHeight, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (fImage.isNull()) return;
  // Four totals per output column, in QRgb byte order: blue, green, red, alpha.
  fSums.assign(size_t(outWidth) * 4, 0);
}

void TRowReducer::AddRow(const quint32* row, bool swapRedBlue) {
  // Without an image (zero size or a failed allocation) rows are ignored, as are rows past the
  // height.
  if (fImage.isNull() || fRowsIn >= fHeight) return;
  quint32* sum = fSums.data();
  // A red in the low byte (libtiff's order) goes to the red sum, the third of each four.
  const int low = swapRedBlue ? 2 : 0, high = swapRedBlue ? 0 : 2;
  for (int x = 0; x < fWidth; x += fFactor, sum += 4) {
    const int end = std::min(fWidth, x + fFactor);
    quint32 s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    if (end - x <= 256) {
      // Two channels a word, each in a 16-bit lane: 256 values of 255 fit one.
      quint32 evens = 0, odds = 0;
      for (int i = x; i < end; ++i) {
        evens += row[i] & 0x00FF00FF;
        odds += (row[i] >> 8) & 0x00FF00FF;
      }
      s0 = evens & 0xFFFF, s2 = evens >> 16, s1 = odds & 0xFFFF, s3 = odds >> 16;
    } else {
      for (int i = x; i < end; ++i) {
        const quint32 p = row[i];
        s0 += p & 0xFF;
        s1 += (p >> 8) & 0xFF;
        s2 += (p >> 16) & 0xFF;
        s3 += p >> 24;
      }
    }
    sum[low] += s0;
    sum[1] += s1;
    sum[high] += s2;
    sum[3] += s3;
  }
  ++fRowsIn;
  if (++fBlockRows == fRowFactor || fRowsIn == fHeight) Flush();
}

void TRowReducer::Flush() {
  const int outRow = (fRowsIn - 1) / fRowFactor;
  auto* out = reinterpret_cast<QRgb*>(fImage.scanLine(outRow));
  quint32* sum = fSums.data();
  for (int col = 0; col < fImage.width(); ++col, sum += 4) {
    const quint32 columns = quint32(std::min(fFactor, fWidth - col * fFactor));
    // The number of source pixels in this block, smaller at the right and bottom edges; adding
    // half rounds the average to the nearest value.
    const quint32 count = columns * quint32(fBlockRows), half = count / 2;
    const quint32 b = (sum[0] + half) / count, g = (sum[1] + half) / count, r = (sum[2] + half) / count;
    const quint32 a = fAlpha ? (sum[3] + half) / count : 255;
    out[col] = (a << 24) | (r << 16) | (g << 8) | b;
    sum[0] = sum[1] = sum[2] = sum[3] = 0;
  }
  fBlockRows = 0;
}
