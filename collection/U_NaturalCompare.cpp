#include "collection/U_NaturalCompare.h"

#include <QString>
#include <algorithm>

namespace {

bool IsDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// The primary weight of a character: its case-folded base letter, so that "é" sorts
// with "e". ASCII, the common case, skips the Unicode tables.
char32_t PrimaryWeight(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80) return (u >= 'A' && u <= 'Z') ? u + 32 : u;
  QChar base = c;
  if (c.decompositionTag() == QChar::Canonical) {
    const QString d = c.decomposition();
    if (!d.isEmpty()) base = d.at(0);
  }
  return base.toCaseFolded().unicode();
}

char32_t SecondaryWeight(QChar c) { return c.toCaseFolded().unicode(); }

int Sign(long long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

int NaturalCompare(QStringView a, QStringView b) {
  // Names of one folder share their path: skip the identical start in one sweep, backing
  // up to the start of a digit run that the first difference falls into.
  qsizetype start = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  while (start > 0 && IsDigit(a[start - 1])) --start;
  qsizetype i = start, j = start;
  int secondary = 0;  // first accent or case-fold difference
  int zeros = 0;      // first difference in leading zeros of equal numbers
  const qsizetype na = a.size(), nb = b.size();
  while (i < na && j < nb) {
    // Names in one folder share long prefixes: equal non-digits need no weights.
    if (a[i] == b[j] && !IsDigit(a[i])) {
      ++i;
      ++j;
      continue;
    }
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      qsizetype si = i, sj = j;
      while (i < na && IsDigit(a[i])) ++i;
      while (j < nb && IsDigit(b[j])) ++j;
      qsizetype zi = si, zj = sj;
      while (zi < i && a[zi] == u'0') ++zi;
      while (zj < j && b[zj] == u'0') ++zj;
      // Without the leading zeros the longer run is the larger number; equal lengths
      // compare digit by digit, so no run can overflow.
      const qsizetype li = i - zi, lj = j - zj;
      if (li != lj) return li < lj ? -1 : 1;
      for (qsizetype k = 0; k < li; ++k)
        if (a[zi + k] != b[zj + k]) return a[zi + k] < b[zj + k] ? -1 : 1;
      if (zeros == 0 && (zi - si) != (zj - sj)) zeros = (zi - si) > (zj - sj) ? -1 : 1;
      continue;
    }
    const char32_t pa = PrimaryWeight(a[i]), pb = PrimaryWeight(b[j]);
    if (pa != pb) return pa < pb ? -1 : 1;
    if (secondary == 0) secondary = Sign(static_cast<long long>(SecondaryWeight(a[i])) -
                                         static_cast<long long>(SecondaryWeight(b[j])));
    ++i;
    ++j;
  }
  if (i < na) return 1;
  if (j < nb) return -1;
  if (secondary) return secondary;
  if (zeros) return zeros;
  return Sign(a.compare(b, Qt::CaseSensitive));
}
