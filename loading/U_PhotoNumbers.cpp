/*
 * Turns a photo's shooting numbers into short texts, always with "." as the decimal point, since
 * QString::number ignores the locale. A text is empty for a value that is NaN, infinite or not
 * above zero, except that exposure bias accepts any finite value. A shared helper rounds to a
 * tenth and drops a trailing ".0".
 */
#include "loading/U_PhotoNumbers.h"

#include <cmath>

namespace {

// value to one decimal, without ".0".
QString OneDecimal(double value) {
  // Rounding comes first so 2.96 becomes 3.0 and is written "3", not "3.0".
  const double rounded = std::round(value * 10.0) / 10.0;
  if (rounded == std::round(rounded)) return QString::number(static_cast<long long>(std::round(rounded)));
  return QString::number(rounded, 'f', 1);
}

}  // namespace

QString FocalLengthText(double millimetres) {
  // The negated test also rejects NaN, since every comparison with NaN is false.
  if (!(millimetres > 0) || !std::isfinite(millimetres)) return {};
  // 9.96 mm rounds to 10.0 and is written as the whole number it became.
  const QString number = std::round(millimetres * 10.0) / 10.0 < 10.0
                             ? OneDecimal(millimetres)
                             : QString::number(static_cast<long long>(std::round(millimetres)));
  return number + QStringLiteral(" mm");
}

QString ExposureTimeText(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return {};
  if (seconds < 1.0) {
    const double reciprocal = 1.0 / seconds;
    // The tolerance lets a reciprocal just under 3, from a stored third of a second, still be
    // written "1/3 s".
    if (reciprocal >= 3.0 - 1e-6)
      return QStringLiteral("1/%1 s").arg(static_cast<long long>(std::round(reciprocal)));
    // 0.5 s and 0.4 s are the camera's 1/2 and 1/2.5; 0.6 s has no such name.
    const double tenth = std::round(reciprocal * 10.0) / 10.0;
    // 0.4 s gives 2.5, exactly a tenth, so "1/2.5 s"; 0.6 s gives 1.667, which is 0.033 from 1.7,
    // so it falls through to "0.6 s".
    if (std::fabs(reciprocal - tenth) < 0.01) return QStringLiteral("1/") + OneDecimal(tenth) + QStringLiteral(" s");
  }
  return OneDecimal(seconds) + QStringLiteral(" s");
}

QString ApertureText(double fNumber) {
  if (!(fNumber > 0) || !std::isfinite(fNumber)) return {};
  const QString number = std::round(fNumber * 10.0) / 10.0 < 10.0
                             ? OneDecimal(fNumber)
                             : QString::number(static_cast<long long>(std::round(fNumber)));
  return QStringLiteral("f/") + number;
}

QString IsoText(int iso) { return iso > 0 ? QStringLiteral("ISO %1").arg(iso) : QString(); }

QString ExposureBiasText(double ev) {
  if (!std::isfinite(ev)) return {};
  const double rounded = std::round(ev * 10.0) / 10.0;
  // Anything that rounds to zero, such as -0.04, is written without a sign.
  if (rounded == 0) return QStringLiteral("0 EV");
  return (rounded > 0 ? QStringLiteral("+") : QString()) + OneDecimal(rounded) + QStringLiteral(" EV");
}
