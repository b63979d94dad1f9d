// Bilinear resampling of the small 8-bit interface pictures to a control's size.

#include "Common/U_ResizePng.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

bool IsEightBitRgb(QImage::Format format) {
  switch (format) {
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
    case QImage::Format_RGBX8888:
    case QImage::Format_ARGB32:     // straight alpha only: premultiplied colours would be
    case QImage::Format_RGBA8888:   // mixed with weights meant for the colour itself
      return true;
    default:
      return false;
  }
}

bool Fail(QString* error, const QString& text) {
  if (error != nullptr) *error = text;
  return false;
}

// Where one destination column (or row) reads the source: the first of two neighbouring
// source pixels and the weight of the second.
struct Sample {
  int first = 0;
  int second = 0;
  double weight = 0;
};

std::vector<Sample> Samples(int sourceSize, int size) {
  std::vector<Sample> samples(static_cast<size_t>(size));
  // A source one pixel across has no neighbour to blend with: every position reads it.
  const double scale = sourceSize > 1 ? double(size) / double(sourceSize - 1) : 0.0;
  for (int i = 0; i < size; ++i) {
    const double position = scale > 0 ? double(i) / scale : 0.0;
    const int whole = std::min(static_cast<int>(position), sourceSize - 1);
    Sample& sample = samples[static_cast<size_t>(i)];
    sample.first = whole;
    sample.second = std::min(whole + 1, sourceSize - 1);
    sample.weight = position - whole;
  }
  return samples;
}

quint8 Channel(double value) {
  return static_cast<quint8>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

bool ResizePng(QImage& picture, int width, int height, QString* error) {
  if (picture.isNull()) return Fail(error, QStringLiteral("The picture is empty"));
  if (!IsEightBitRgb(picture.format()))
    return Fail(error, QStringLiteral("Only COLOR_RGBALPHA and COLOR_RGB formats are supported"));
  if (width <= 0 || height <= 0)
    return Fail(error, QStringLiteral("Invalid picture size %1 x %2").arg(width).arg(height));

  // One byte layout for all five formats; the conversions are exact both ways, as the
  // opaque formats come back with an alpha of 255 everywhere.
  const QImage source = picture.convertToFormat(QImage::Format_RGBA8888);
  QImage result(width, height, QImage::Format_RGBA8888);
  if (source.isNull() || result.isNull())
    return Fail(error, QStringLiteral("Not enough memory for a %1 x %2 picture").arg(width).arg(height));

  const std::vector<Sample> columns = Samples(source.width(), width);
  const std::vector<Sample> rows = Samples(source.height(), height);
  for (int y = 0; y < height; ++y) {
    const Sample& row = rows[static_cast<size_t>(y)];
    const uchar* top = source.constScanLine(row.first);
    const uchar* bottom = source.constScanLine(row.second);
    uchar* out = result.scanLine(y);
    for (int x = 0; x < width; ++x) {
      const Sample& column = columns[static_cast<size_t>(x)];
      const double w11 = column.weight * row.weight;
      const double w01 = (1 - column.weight) * row.weight;
      const double w10 = column.weight * (1 - row.weight);
      const double w00 = (1 - column.weight) * (1 - row.weight);
      const uchar* p00 = top + 4 * column.first;
      const uchar* p10 = top + 4 * column.second;
      const uchar* p01 = bottom + 4 * column.first;
      const uchar* p11 = bottom + 4 * column.second;
      for (int c = 0; c < 4; ++c)
        out[4 * x + c] = Channel(w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c]);
    }
  }

  result = result.convertToFormat(picture.format());
  if (result.isNull())
    return Fail(error, QStringLiteral("Not enough memory for a %1 x %2 picture").arg(width).arg(height));
  result.setDotsPerMeterX(picture.dotsPerMeterX());
  result.setDotsPerMeterY(picture.dotsPerMeterY());
  picture = result;
  return true;
}
