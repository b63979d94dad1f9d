#include "loading/U_AreaReduce.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Which source rows (or columns) make up each target row (or column), and how much each
// counts: the area of their overlap, in 65536ths. Every target index gets the same number of
// taps, the short lists padded with weight 0, so that two target pixels go through the
// same loop side by side.
struct TAreaTaps {
  int Count = 0;          // taps per target index
  std::vector<int> Used;  // of them, the ones that are not padding
  std::vector<int> Index;
  std::vector<quint16> Weight;

  TAreaTaps(int source, int target) {
    const double scale = double(source) / target;
    std::vector<std::vector<std::pair<int, int>>> all(static_cast<size_t>(target));
    for (int t = 0; t < target; ++t) {
      const double from = t * scale, to = std::min(double(source), (t + 1) * scale);
      // Each weight is the step between the rounded running totals of the overlap, so the
      // weights add up to exactly one: rounding neither brightens nor darkens.
      auto upTo = [&](double edge) { return int(std::lround((edge - from) / scale * 65536)); };
      auto& taps = all[size_t(t)];
      for (int i = int(from); i < source && i < to; ++i)
        taps.emplace_back(i, upTo(std::min(double(i + 1), to)) - upTo(std::max(double(i), from)));
      Count = std::max(Count, int(taps.size()));
    }
    for (const auto& taps : all) {
      Used.push_back(int(taps.size()));
      for (int k = 0; k < Count; ++k) {
        const bool real = k < int(taps.size());
        Index.push_back(real ? taps[size_t(k)].first : taps.back().first);
        // A single tap's full weight is one step short of fitting 16 bits.
        Weight.push_back(real ? quint16(std::clamp(taps[size_t(k)].second, 0, 65535)) : 0);
      }
    }
  }
};

struct TLanes {
  __m128i v;
};

// Area-averaging reduction (what Qt's smooth scaling does when it shrinks) of a 32-bit
// picture whose bytes are independent channels (RGB32, premultiplied ARGB32), one target
// rectangle at a time. Each target row first sums its source rows into a row of 16-bit
// fields with 8 fractional bits (the channel moved to the high byte, the high half of its
// product with the weight), then each pair of target pixels their columns. A target pixel
// comes out the same whichever rectangle it is made in.
class TSse2Reducer {
public:
  TSse2Reducer(const QImage& source, QImage& out)
      : fSourceWidth(source.width()), fTargetWidth(out.width()), fRowTaps(source.height(), out.height()),
        fColumnTaps(source.width(), out.width()), fBits(source.constBits()), fStride(source.bytesPerLine()),
        fOutBits(out.bits()), fOutStride(out.bytesPerLine()) {
    // Two target pixels side by side: the weights of the first in the low four fields, of
    // the second in the high four.
    const int pairs = (fTargetWidth + 1) / 2, columnCount = fColumnTaps.Count;
    fColumnWeights.resize(size_t(pairs) * size_t(columnCount));
    for (int pair = 0; pair < pairs; ++pair) {
      const int a = 2 * pair, b = std::min(2 * pair + 1, fTargetWidth - 1);
      for (int k = 0; k < columnCount; ++k) {
        const qint16 wa = qint16(fColumnTaps.Weight[size_t(a * columnCount + k)]);
        const qint16 wb = qint16(fColumnTaps.Weight[size_t(b * columnCount + k)]);
        fColumnWeights[size_t(pair * columnCount + k)].v = _mm_set_epi16(wb, wb, wb, wb, wa, wa, wa, wa);
      }
    }
  }

  const TAreaTaps& RowTaps() const { return fRowTaps; }
  const TAreaTaps& ColumnTaps() const { return fColumnTaps; }

  // Target rows [firstRow, endRow) between the target columns [firstColumn, endColumn);
  // firstColumn is even, endColumn even or the target's width, so that pairs stay whole.
  void Reduce(int firstRow, int endRow, int firstColumn, int endColumn) const {
    if (firstRow >= endRow || firstColumn >= endColumn) return;
    const int columnCount = fColumnTaps.Count;
    // The source columns the target columns read, their padding taps included.
    const int fromX = fColumnTaps.Index[size_t(firstColumn * columnCount)];
    int toX = fromX;
    for (int c = firstColumn; c < endColumn; ++c)
      for (int k = 0; k < columnCount; ++k) toX = std::max(toX, fColumnTaps.Index[size_t(c * columnCount + k)] + 1);
    const __m128i zero = _mm_setzero_si128();
    std::vector<quint16> row(size_t(fSourceWidth) * 4 + 8);
    std::vector<const uchar*> lines(size_t(fRowTaps.Count));
    std::vector<TLanes> weights(size_t(fRowTaps.Count));
    for (int ty = firstRow; ty < endRow; ++ty) {
      const int used = fRowTaps.Used[size_t(ty)];
      for (int k = 0; k < used; ++k) {
        const size_t tap = size_t(ty * fRowTaps.Count + k);
        lines[size_t(k)] = fBits + fRowTaps.Index[tap] * fStride;
        weights[size_t(k)].v = _mm_set1_epi16(qint16(fRowTaps.Weight[tap]));
      }
      int x = fromX;
      for (; x + 4 <= toX; x += 4) {
        __m128i lo = zero, hi = zero;
        for (int k = 0; k < used; ++k) {
          const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[size_t(k)] + size_t(x) * 4));
          lo = _mm_add_epi16(lo, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, p), weights[size_t(k)].v));
          hi = _mm_add_epi16(hi, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, p), weights[size_t(k)].v));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.data() + size_t(x) * 4), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.data() + size_t(x) * 4 + 8), hi);
      }
      for (; x < toX; ++x) {
        __m128i sum = zero;
        for (int k = 0; k < used; ++k) {
          int p;
          std::memcpy(&p, lines[size_t(k)] + size_t(x) * 4, 4);
          sum = _mm_add_epi16(sum, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, _mm_cvtsi32_si128(p)), weights[size_t(k)].v));
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row.data() + size_t(x) * 4), sum);
      }

      auto* line = reinterpret_cast<quint32*>(fOutBits + ty * fOutStride);
      for (int pair = firstColumn / 2; pair < (endColumn + 1) / 2; ++pair) {
        const int a = 2 * pair, b = std::min(2 * pair + 1, fTargetWidth - 1);
        const int* indexA = &fColumnTaps.Index[size_t(a * columnCount)];
        const int* indexB = &fColumnTaps.Index[size_t(b * columnCount)];
        const TLanes* w = &fColumnWeights[size_t(pair * columnCount)];
        __m128i sum = zero;
        for (int k = 0; k < columnCount; ++k) {
          const __m128i v = _mm_unpacklo_epi64(
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.data() + size_t(indexA[k]) * 4)),
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.data() + size_t(indexB[k]) * 4)));
          sum = _mm_add_epi16(sum, _mm_mulhi_epu16(v, w[k].v));
        }
        // Rounded to whole levels; saturating, as a full 255 carries 8 fractional bits too.
        sum = _mm_srli_epi16(_mm_adds_epu16(sum, _mm_set1_epi16(128)), 8);
        const __m128i packed = _mm_packus_epi16(sum, sum);
        line[a] = quint32(_mm_cvtsi128_si32(packed));
        if (b != a) line[b] = quint32(_mm_cvtsi128_si32(_mm_srli_si128(packed, 4)));
      }
    }
  }

private:
  int fSourceWidth, fTargetWidth;
  TAreaTaps fRowTaps, fColumnTaps;
  const uchar* fBits;
  qsizetype fStride;
  uchar* fOutBits;
  qsizetype fOutStride;
  std::vector<TLanes> fColumnWeights;
};

// The whole reduction, the target rows split between the cores. The previous copy's memory
// is written again when it fits: fresh memory costs a page fault for every 4 KB.
QImage AreaReduceSse2(const QImage& source, QSize size, QImage& recycled) {
  QImage out;
  if (recycled.size() == size && recycled.format() == source.format() && recycled.isDetached())
    out.swap(recycled);
  else
    out = QImage(size, source.format());
  if (out.isNull()) return out;
  const TSse2Reducer reducer(source, out);
  const int th = size.height(), tw = size.width();
  const int threads = qint64(source.width()) * source.height() >= 2'000'000
                          ? std::clamp(int(std::thread::hardware_concurrency()), 1, 4)
                          : 1;
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t)
    helpers.emplace_back([&reducer, t, threads, th, tw] { reducer.Reduce(th * t / threads, th * (t + 1) / threads, 0, tw); });
  reducer.Reduce(0, th / threads, 0, tw);
  for (std::thread& helper : helpers) helper.join();
  return out;
}
#endif

}  // namespace

QImage AreaReduce(const QImage& source, QSize size, [[maybe_unused]] QImage& recycled) {
#if defined(__SSE2__)
  if (source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32_Premultiplied)
    return AreaReduceSse2(source, size, recycled);
#endif
  return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QSize FittedSize(QSize picture, QSize area) {
  if (picture.isEmpty() || area.isEmpty()) return {};
  const double s = std::min(double(area.width()) / picture.width(), double(area.height()) / picture.height());
  return {std::max(1, int(std::lround(picture.width() * s))), std::max(1, int(std::lround(picture.height() * s)))};
}

QImage ScaleForView(const QImage& picture, QSize target, QImage& recycled) {
  const QImage scaled = picture.width() >= target.width() && picture.height() >= target.height()
                            ? AreaReduce(picture, target, recycled)
                            : picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.format() == QImage::Format_RGB32) return scaled;
  // Premultiplied colour over black is the colour itself: only alpha has to become opaque.
  QImage opaque(scaled.size(), QImage::Format_RGB32);
  for (int y = 0; y < scaled.height(); ++y) {
    const auto* from = reinterpret_cast<const quint32*>(scaled.constScanLine(y));
    auto* to = reinterpret_cast<quint32*>(opaque.scanLine(y));
    for (int x = 0; x < scaled.width(); ++x) to[x] = from[x] | 0xFF000000u;
  }
  return opaque;
}


#if defined(__SSE2__)
struct TIncrementalFit::TState {
  TState(const QImage& picture, QSize target)
      : Source(picture.size()), Out(target, QImage::Format_RGB32), Reducer(picture, Out) {}
  QSize Source;
  QImage Out;
  TSse2Reducer Reducer;
  int Top = 0;     // target rows made from the top
  int Bottom = 0;  // and from the bottom
  int Left = 0;    // target columns made from the left (even, or the width)
  int Right = 0;   // and from the right
};

TIncrementalFit::TIncrementalFit(const QImage& picture, QSize target) {
  if (picture.format() != QImage::Format_RGB32 || target.isEmpty() || target.width() > picture.width() ||
      target.height() > picture.height())
    return;
  fState = std::make_unique<TState>(picture, target);
  if (fState->Out.isNull()) fState.reset();
}

TIncrementalFit::~TIncrementalFit() = default;

bool TIncrementalFit::Valid() const { return fState != nullptr; }

void TIncrementalFit::Advance(TEdge edge, int extent) {
  if (!fState) return;
  TState& s = *fState;
  const int th = s.Out.height(), tw = s.Out.width();
  // How many target indices from the start (or the end) read only the first (or last)
  // `extent` source indices; padding taps repeat a real index, so the real ones decide.
  auto fromStart = [](const TAreaTaps& taps, int targets, int done, int finalCount) {
    while (done < targets) {
      const int used = taps.Used[size_t(done)];
      if (taps.Index[size_t(done * taps.Count + used - 1)] >= finalCount) break;
      ++done;
    }
    return done;
  };
  auto fromEnd = [](const TAreaTaps& taps, int targets, int done, int firstFinal) {
    while (done < targets) {
      const int t = targets - 1 - done;
      if (taps.Index[size_t(t * taps.Count)] < firstFinal) break;
      ++done;
    }
    return done;
  };
  const TAreaTaps& rows = s.Reducer.RowTaps();
  const TAreaTaps& columns = s.Reducer.ColumnTaps();
  switch (edge) {
    case TEdge::Top: {
      const int done = fromStart(rows, th, s.Top, extent);
      s.Reducer.Reduce(s.Top, done, 0, tw);
      s.Top = done;
      break;
    }
    case TEdge::Bottom: {
      const int done = fromEnd(rows, th, s.Bottom, s.Source.height() - extent);
      s.Reducer.Reduce(th - done, th - s.Bottom, 0, tw);
      s.Bottom = done;
      break;
    }
    case TEdge::Left: {
      int done = fromStart(columns, tw, s.Left, extent);
      if (done < tw) done &= ~1;  // whole pairs only
      s.Reducer.Reduce(0, th, s.Left, done);
      s.Left = std::max(s.Left, done);
      break;
    }
    case TEdge::Right: {
      int done = fromEnd(columns, tw, s.Right, s.Source.width() - extent);
      int first = tw - done;
      if (first % 2) ++first, --done;  // whole pairs only
      s.Reducer.Reduce(0, th, first, tw - s.Right);
      s.Right = std::max(s.Right, done);
      break;
    }
  }
}

QImage TIncrementalFit::Result() const { return fState ? fState->Out : QImage(); }
#else
struct TIncrementalFit::TState {};
TIncrementalFit::TIncrementalFit(const QImage&, QSize) {}
TIncrementalFit::~TIncrementalFit() = default;
bool TIncrementalFit::Valid() const { return false; }
void TIncrementalFit::Advance(TEdge, int) {}
QImage TIncrementalFit::Result() const { return {}; }
#endif
