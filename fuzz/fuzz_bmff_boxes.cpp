// The ISO base media box walk and the CR3 metadata, preview and full-size JPEG locators on
// arbitrary bytes.
#include "loading/U_RawPreview.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  qint64 boxSize = 0;
  while (FindBox(buffer, {"uuid", "free", "moov"}, boxSize)) {
    // The walk must always move forward: a found box's payload lies after its start.
    if (buffer.pos() > qint64(size) + 16) __builtin_trap();
    buffer.seek(buffer.pos() + 1);
  }
  TCr3MetadataBlocks blocks;
  if (FindCr3Metadata(buffer, blocks) &&
      (blocks.Cmt1Offset < 0 || blocks.Cmt1Offset + blocks.Cmt1Length > qint64(size)))
    __builtin_trap();
  TCr3Jpeg jpeg;
  for (bool found : {FindCr3Preview(buffer, jpeg), FindCr3Thumbnail(buffer, jpeg), FindCr3FullJpeg(buffer, jpeg)})
    if (found && (jpeg.Offset < 0 || jpeg.Offset + jpeg.Length > qint64(size))) __builtin_trap();
  return 0;
}
