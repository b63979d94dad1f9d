// The Sigma X3F section reader on arbitrary bytes: a preview it finds lies inside the data.
#include "loading/U_RawPreview.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  TX3fPreview preview;
  if (FindX3fPreview(buffer, preview) &&
      (preview.Offset < 0 || preview.Length <= 0 || preview.Offset + preview.Length > qint64(size) ||
       data[preview.Offset] != 0xFF))
    __builtin_trap();
  return 0;
}
