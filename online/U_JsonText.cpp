#include "online/U_JsonText.h"

QByteArray JsonAsciiString(const QString& text) {
  QByteArray out;
  out.reserve(text.size() + 8);
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    if (unit == u'"' || unit == u'\\') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit < 0x20 || unit >= 0x7f) {
      out += "\\u" + QByteArray::number(unit, 16).rightJustified(4, '0');
    } else {
      out += static_cast<char>(unit);
    }
  }
  return out;
}
