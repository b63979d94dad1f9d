/*
 * Places decoded rows into an already turned target. PlaceTurnedRows moves one strip of stored
 * rows to where an orientation of 2 to 8 wants them, and uses an SSE2 4x4 transpose for quarter
 * turns when it is available. TTurnedRows owns the strips the decoder writes into: Added counts
 * the rows and hands over each full strip, and Finish hands over the rest and waits. For a large
 * picture on more than one core, a placer thread takes each handed strip while the decoder fills
 * the other one, and the two threads share fJobStrip under fMutex. Otherwise placement happens
 * inline on the decoder's thread.
 */
#include "loading/U_TurnedRows.h"

#include "loading/U_DecodeFitter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Below this many pixels a second thread costs more than it saves.
constexpr qint64 kThreadedPixels = 4'000'000;
// Columns taken together in a quarter turn: this many target rows are written at once.
constexpr int kColumnBlock = 16;

inline quint32* TargetRow(uchar* bits, qsizetype bytesPerLine, int y) {
  return reinterpret_cast<quint32*>(bits + qsizetype(y) * bytesPerLine);
}

// A quarter turn (orientations 5 to 8) of rows [first, first + count) of a width x height
// picture: stored pixel (x, y) goes to target row ty(x), column tx(y).
void PlaceQuarterTurn(const quint32* strip, int width, int height, int first, int count, int orientation,
                      uchar* bits, qsizetype bytesPerLine) {
  const bool down = orientation == 5 || orientation == 6;   // target row grows with x
  const bool right = orientation == 5 || orientation == 8;  // target column grows with y
  // Take orientation 6 on a 4000x3000 stored picture: down holds and right does not, so stored
  // pixel (10, 0) lands in target row 10, column 2999.
  auto ty = [&](int x) { return down ? x : width - 1 - x; };
  auto tx = [&](int y) { return right ? y : height - 1 - y; };
  // Working in blocks of columns keeps the written target rows few, so their cache lines stay warm
  // while the strip's rows are walked.
  for (int xb = 0; xb < width; xb += kColumnBlock) {
    const int xe = std::min(width, xb + kColumnBlock);
    int r = 0;
#if defined(__SSE2__)
    // Four rows by four columns at a time, turned in registers.
    for (; r + 4 <= count; r += 4) {
      const quint32* in = strip + size_t(r) * width;
      // The four target pixels from these rows start at the lowest target column.
      const int column = right ? tx(first + r) : tx(first + r + 3);
      int x = xb;
      for (; x + 4 <= xe; x += 4) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + width + x));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * width + x));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * width + x));
        // When the target column falls as y grows, the strip's last row takes the lowest column,
        // so the rows enter the transpose reversed.
        if (!right) {
          std::swap(a, d);
          std::swap(b, c);
        }
        // This is a 4x4 transpose: afterwards col[j] holds stored column x + j from the four rows,
        // in target-column order.
        const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
        const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
        const __m128i col[4] = {_mm_unpacklo_epi64(ab0, cd0), _mm_unpackhi_epi64(ab0, cd0),
                                _mm_unpacklo_epi64(ab1, cd1), _mm_unpackhi_epi64(ab1, cd1)};
        for (int j = 0; j < 4; ++j)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(TargetRow(bits, bytesPerLine, ty(x + j)) + column), col[j]);
      }
      for (; x < xe; ++x) {
        quint32* out = TargetRow(bits, bytesPerLine, ty(x));
        for (int k = 0; k < 4; ++k) out[tx(first + r + k)] = in[size_t(k) * width + x];
      }
    }
#endif
    // These are the rows the four-row groups left over. Without SSE2, r stays 0 and this loop
    // places every row.
    for (int x = xb; x < xe; ++x) {
      quint32* out = TargetRow(bits, bytesPerLine, ty(x));
      for (int k = r; k < count; ++k) out[tx(first + k)] = strip[size_t(k) * width + x];
    }
  }
}

}  // namespace

void PlaceTurnedRows(const quint32* strip, int width, int height, int first, int count, int orientation,
                     uchar* bits, qsizetype bytesPerLine) {
  if (orientation >= 5 && orientation <= 8) {
    PlaceQuarterTurn(strip, width, height, first, count, orientation, bits, bytesPerLine);
    return;
  }
  const bool upsideDown = orientation == 3 || orientation == 4;
  const bool mirrored = orientation == 2 || orientation == 3;
  for (int r = 0; r < count; ++r) {
    const quint32* row = strip + size_t(r) * width;
    const int y = first + r;
    // Orientations 1 to 4 keep rows whole: upside down only changes the target row, and
    // orientation 1 is a plain copy.
    quint32* out = TargetRow(bits, bytesPerLine, upsideDown ? height - 1 - y : y);
    if (mirrored) {
      for (int x = 0; x < width; ++x) out[width - 1 - x] = row[x];
    } else {
      std::memcpy(out, row, size_t(width) * 4);
    }
  }
}

TTurnedRows::TTurnedRows(QSize stored, int orientation, QImage& target, TDecodeFitter* fitter)
    : fStored(stored), fOrientation(orientation), fBits(target.bits()), fBytesPerLine(target.bytesPerLine()),
      fFitter(fitter) {
  const bool threaded =
      qint64(stored.width()) * stored.height() >= kThreadedPixels && std::thread::hardware_concurrency() > 1;
  // Only the threaded case needs the second strip, since inline placement always uses strip 0. A
  // 4000x3000 picture (12 million pixels) is threaded, with two strips of 4000 x 64 pixels.
  for (int i = 0; i < (threaded ? 2 : 1); ++i) fStrips[i].resize(size_t(stored.width()) * kStripRows);
  if (threaded) fPlacer = std::thread([this] { Serve(); });
}

TTurnedRows::~TTurnedRows() {
  // The placer finishes a job that was already handed before it stops. Rows added but not yet
  // handed are left unplaced; placing them is Finish's task.
  if (!fPlacer.joinable()) return;
  {
    std::lock_guard lock(fMutex);
    fStop = true;
  }
  fChanged.notify_all();
  fPlacer.join();
}

void TTurnedRows::Added(int count) {
  fFilled += count;
  if (fFilled >= kStripRows) Hand();
}

void TTurnedRows::Finish() {
  if (fFilled > 0) Hand();
  if (!fPlacer.joinable()) return;
  std::unique_lock lock(fMutex);
  WaitIdle(lock);
}

void TTurnedRows::WaitIdle(std::unique_lock<std::mutex>& lock) {
  fChanged.wait(lock, [this] { return fJobStrip < 0; });
}

void TTurnedRows::Hand() {
  const int first = fNextRow, count = fFilled;
  fNextRow += fFilled;
  fFilled = 0;
  if (!fPlacer.joinable()) {
    Place(0, first, count);
    return;
  }
  {
    std::unique_lock lock(fMutex);
    WaitIdle(lock);  // the other strip is placed and free again
    fJobStrip = fCurrent;
    fJobFirst = first;
    fJobCount = count;
  }
  fChanged.notify_all();
  // The decoder now writes into the other strip. The strip just handed is not written again until
  // the placer has reset fJobStrip.
  fCurrent = 1 - fCurrent;
}

void TTurnedRows::Place(int strip, int first, int count) {
  PlaceTurnedRows(fStrips[strip].data(), fStored.width(), fStored.height(), first, count, fOrientation, fBits,
                  fBytesPerLine);
  // When threaded, this runs on the placer thread, so the fitter hears of rows from there.
  if (fFitter) fFitter->Final(first + count);
}

void TTurnedRows::Serve() {
  std::unique_lock lock(fMutex);
  for (;;) {
    fChanged.wait(lock, [this] { return fStop || fJobStrip >= 0; });
    if (fJobStrip < 0) return;  // stopped with nothing left to place
    const int strip = fJobStrip, first = fJobFirst, count = fJobCount;
    // The lock is released while placing, so Hand can wait on fChanged meanwhile. fJobStrip stays
    // set until the placement ends.
    lock.unlock();
    Place(strip, first, count);
    lock.lock();
    fJobStrip = -1;
    fChanged.notify_all();
  }
}
