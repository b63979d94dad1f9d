// The TGA reader on arbitrary bytes.
#include "loading/U_TgaReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QImage image;
  ReadTgaImage(data, size, image, nullptr);
  return 0;
}
