// The reader of a JPEG's EXIF orientation and thumbnail place on arbitrary bytes.
#include "loading/U_JpegExif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TJpegExifInfo info;
  if (ReadJpegExifInfo(data, size, info) && info.ThumbLength > 0 &&
      (info.ThumbOffset + info.ThumbLength > size || data[info.ThumbOffset] != 0xFF))
    __builtin_trap();
  return 0;
}
