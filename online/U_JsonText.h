#pragma once
// A text as the content of a JSON string, in printable ASCII only: quotation mark and
// backslash escaped, control characters and everything beyond ASCII as \uXXXX (UTF-16
// units, so a character outside the BMP becomes a surrogate pair). Such JSON fits into
// an HTTP header line as well as into a body.

#include <QByteArray>
#include <QString>

QByteArray JsonAsciiString(const QString& text);
