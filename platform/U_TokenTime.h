#pragma once
// TokenTime is kept as Delphi kept its TDateTime in the registry: a 10-byte x87 extended
// float, little-endian. These conversions work bit by bit, independent of the compiler's
// long double.

#include <QByteArray>

QByteArray EncodeExtended80(double value);
// False when the bytes are not 10 long; NaN and infinities come back as such.
bool DecodeExtended80(const QByteArray& bytes, double& value);
