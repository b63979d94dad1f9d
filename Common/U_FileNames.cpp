/*
 * Splits paths at the last slash and at the last dot, and compares names while ignoring the case
 * of ASCII letters only.
 */
#include "Common/U_FileNames.h"

QString ExtractFileName(const QString& path) {
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFileExt(const QString& path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot before the last slash belongs to a folder, so /a.b/c has no extension.
  return dot > path.lastIndexOf(QLatin1Char('/')) ? path.mid(dot) : QString();
}

QString ChangeFileExt(const QString& path, const QString& ext) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return (dot > path.lastIndexOf(QLatin1Char('/')) ? path.left(dot) : path) + ext;
}

bool SameTextAscii(QStringView a, QStringView b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a[i].unicode(), y = b[i].unicode();
    // Only A to Z are folded; any other letter must match exactly.
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}
