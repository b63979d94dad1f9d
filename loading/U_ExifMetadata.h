#pragma once
// Metadata of a picture (EXIF fields, GPS, XMP packet, IPTC records) read with Exiv2 into
// a parameter set. No pixels are read.

#include "loading/U_ImageParams.h"

#include <QString>
#include <cstddef>

struct TExiv2Sizes {
  int Width = 0;   // the main picture's size as Exiv2 found it; 0 when unknown
  int Height = 0;
};

// Fills the EXIF, GPS, XMP and IPTC fields of params (others are left alone). False with
// error when Exiv2 cannot read the file; a file without metadata is a success.
bool ReadMetadataFromFile(const QString& path, TImageParams& params, QString* error = nullptr,
                          TExiv2Sizes* sizes = nullptr);
// The same for a file already in memory; the buffer is read in place, not copied.
bool ReadMetadataFromMemory(const uchar* data, size_t size, TImageParams& params,
                            QString* error = nullptr, TExiv2Sizes* sizes = nullptr);

// Reads a bare TIFF structure (byte-order mark, first directory offset, directories) for its
// tags only: the EXIF fields of its directories, and Width, Height, OriginalWidth and
// OriginalHeight from the first directory's image size. EXIF_HasEXIFData is not touched.
// False when the data is not a TIFF structure or Exiv2 rejects it.
bool ReadTiffTags(const uchar* data, size_t size, TImageParams& params);

// An embedded preview picture as Exiv2 finds it (RAW previews, the EXIF thumbnail).
struct TExiv2Preview {
  QByteArray Data;
  QByteArray MimeType;  // "image/jpeg" or "image/tiff"
  int Width = 0;
  int Height = 0;
};
enum class TPreviewChoice {
  ExifThumbnail,   // the EXIF thumbnail, else the smallest preview of at least 100 pixels
  LargestFitting,  // the largest preview of at least minWidth x minHeight (either way round)
  Largest,         // the largest preview of any size
};
bool ReadExiv2Preview(const QString& path, TPreviewChoice choice, int minWidth, int minHeight,
                      TExiv2Preview& preview);
