// The Fuji RAF header reader on arbitrary bytes.
#include "loading/U_RawPreview.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  quint32 offset = 0, length = 0;
  if (FindRafJpeg(&buffer, offset, length) && size < 92) __builtin_trap();  // the header is 92 bytes
  return 0;
}
