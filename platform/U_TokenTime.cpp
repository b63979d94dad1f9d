#include "platform/U_TokenTime.h"

#include <bit>
#include <cstdint>

namespace {

constexpr int kExtendedBias = 16383;
constexpr int kDoubleBias = 1023;
constexpr uint64_t kIntegerBit = uint64_t{1} << 63;
constexpr uint64_t kDoubleFraction = (uint64_t{1} << 52) - 1;

// m / 2^shift rounded to the nearest integer, ties to even; shift from 1 to 64.
uint64_t ShiftRoundEven(uint64_t m, int shift) {
  const uint64_t q = shift >= 64 ? 0 : m >> shift;
  const uint64_t rest = shift >= 64 ? m : m & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  return rest > half || (rest == half && (q & 1)) ? q + 1 : q;
}

}  // namespace

QByteArray EncodeExtended80(double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  const bool negative = bits >> 63;
  const int exponent = static_cast<int>((bits >> 52) & 0x7ff);
  const uint64_t fraction = bits & kDoubleFraction;

  int field = 0;  // the 15-bit exponent field
  uint64_t mantissa = 0;
  if (exponent == 0x7ff) {  // infinity, or NaN with its payload kept
    field = 0x7fff;
    mantissa = kIntegerBit | (fraction << 11);
  } else if (exponent != 0) {
    field = exponent - kDoubleBias + kExtendedBias;
    mantissa = kIntegerBit | (fraction << 11);
  } else if (fraction != 0) {
    // A subnormal double is a normal extended number: the wider exponent reaches it.
    const int lead = std::countl_zero(fraction);
    mantissa = fraction << lead;
    field = kExtendedBias + 63 - 1074 - lead;
  }

  QByteArray out(10, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(mantissa >> (8 * i));
  const int top = (negative ? 0x8000 : 0) | field;
  out[8] = static_cast<char>(top & 0xff);
  out[9] = static_cast<char>(top >> 8);
  return out;
}

bool DecodeExtended80(const QByteArray& bytes, double& value) {
  if (bytes.size() != 10) return false;
  uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | static_cast<uint8_t>(bytes[i]);
  const int top = static_cast<uint8_t>(bytes[8]) | (static_cast<uint8_t>(bytes[9]) << 8);
  const uint64_t sign = static_cast<uint64_t>(top >> 15) << 63;
  const int field = top & 0x7fff;

  if (field == 0x7fff) {
    const uint64_t payload = mantissa & ~kIntegerBit;
    // A NaN whose payload sits below the bits a double keeps still has to stay a NaN.
    const uint64_t fraction = payload == 0 ? 0 : ((payload >> 11) | (uint64_t{1} << 51));
    value = std::bit_cast<double>(sign | (uint64_t{0x7ff} << 52) | fraction);
    return true;
  }
  if (mantissa == 0) {
    value = std::bit_cast<double>(sign);
    return true;
  }

  // Normalise, so that denormal and unnormal encodings take the same path as normal ones.
  const int lead = std::countl_zero(mantissa);
  mantissa <<= lead;
  int exponent = (field == 0 ? 1 : field) - kExtendedBias - lead;  // of the leading bit

  uint64_t result = 0;
  if (exponent > kDoubleBias) {
    result = uint64_t{0x7ff} << 52;
  } else if (exponent >= 1 - kDoubleBias) {
    uint64_t q = ShiftRoundEven(mantissa, 11);
    if (q >> 53) {  // rounding carried into a new leading bit
      q >>= 1;
      ++exponent;
    }
    result = exponent > kDoubleBias
                 ? uint64_t{0x7ff} << 52
                 : (static_cast<uint64_t>(exponent + kDoubleBias) << 52) | (q & kDoubleFraction);
  } else {
    // Subnormal result, counted in units of 2^-1074; a carry into bit 52 yields the
    // smallest normal number, which the bit layout gives by itself.
    const int shift = -exponent - 1011;
    result = shift > 64 ? 0 : ShiftRoundEven(mantissa, shift);
  }
  value = std::bit_cast<double>(sign | result);
  return true;
}
