#pragma once
// The decoder settings of each kind of decode the program makes, in one place: the
// loader's preview and full stages, the fast preview, the magnifier's larger picture and
// the thumbnail maker. Each returns a complete set, so a stage never inherits what an
// earlier decode of the same decoder left behind.

#include "loading/U_ImageDecoder.h"

#include <QSize>
#include <QString>

// Whether a parameter read of path also reads its metadata through the metadata reader.
// A CR3 file's EXIF lives in its own boxes, which the loader reads itself.
bool ReadsMetadata(const QString& path);

// The loader's decoder preview: a RAW file's embedded JPEG of at least 1024 pixels (half
// size raw data when only previews are wanted), or the picture itself.
TDecoderOptions LoaderPreviewOptions(const QString& path, bool previewOnly);
// The loader's full decode: an embedded JPEG counts when it has at least minSide pixels
// both ways and, with a view, is as large as the picture (upright size picture) appears
// fitted into that view; the raw data is developed otherwise.
TDecoderOptions LoaderFullOptions(const QString& path, bool previewOnly, int minSide,
                                  QSize picture = {}, QSize view = {});
// The fast preview: the smallest picture the file offers at once, its EXIF thumbnail
// first; PNG, TIFF and WebP decoded reduced toward the size hint, abortably.
TDecoderOptions FastPreviewOptions(const QString& path);
// The magnifier's larger picture when only previews were loaded: raw data at half size.
TDecoderOptions LargerPictureOptions();
// A thumbnail of at most maxSize pixels: an embedded JPEG as long as that on its long
// side, no metadata.
TDecoderOptions ThumbnailOptions(int maxSize);
// The picture an upload is made from, and its metadata: upright, in sRGB, a RAW file's
// embedded JPEG of at least minSize (either way round) rather than its raw data. scaled
// lets a JPEG or an embedded JPEG decode DCT-reduced toward the decode's size hint.
TDecoderOptions UploadOptions(QSize minSize, bool scaled);
