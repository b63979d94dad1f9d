#pragma once
// The "logical" name order that file browsers use: letters compare without regard to case
// (and, at first, without regard to accents), and every run of decimal digits compares by
// its numeric value, however long it is: img2 < img10 < IMG11.

#include <QStringView>

// Negative, zero or positive. Zero only for identical strings: names that differ only in
// case, accents or leading zeros are ordered by those differences last, so that sorting
// is deterministic.
int NaturalCompare(QStringView a, QStringView b);
