// The PSD merged-picture reader on arbitrary bytes.
#include "loading/U_PsdReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPsdInfo info;
  ReadPsdHeader(data, size, info, nullptr);
  QImage image;
  ReadPsdImage(data, size, image, &info, nullptr, nullptr);
  return 0;
}
