#pragma once
// A small reader of the EXIF block of a JPEG: the orientation and the place of the EXIF
// thumbnail, without Exiv2, so that a decode or a fast preview costs no metadata parse.

#include <QtGlobal>
#include <cstddef>

struct TJpegExifInfo {
  bool HasExif = false;
  int Orientation = 1;     // 1 when absent or out of range
  size_t ThumbOffset = 0;  // of the IFD1 JPEG thumbnail, from the start of the data given
  size_t ThumbLength = 0;  // 0 when there is no thumbnail inside the data
};

// Looks for the first APP1 "Exif" segment of a JPEG (the data starts with its SOI marker)
// and reads it. The data may be only the first part of the file: what lies beyond it is
// treated as absent. False when the data is not a JPEG or carries no EXIF block.
bool ReadJpegExifInfo(const uchar* data, size_t size, TJpegExifInfo& info);

// The same for the TIFF structure of an EXIF block (it starts with "II" or "MM"). Offsets
// are counted from base, the TIFF structure's position in the caller's data.
bool ReadExifTiffInfo(const uchar* tiff, size_t size, size_t base, TJpegExifInfo& info);
