#include "loading/U_DecoderPresets.h"

#include "Common/U_FileNames.h"

#include <algorithm>

bool ReadsMetadata(const QString& path) { return !SameTextAscii(ExtractFileExt(path), u".cr3"); }

TDecoderOptions LoaderPreviewOptions(const QString& path, bool previewOnly) {
  TDecoderOptions o;
  o.AutoAdjustOrientation = true;
  o.ColorManagement = true;  // the loader's pictures are for the screen, in sRGB
  o.RAW_UseCameraWB = true;
  o.ReadMetadata = ReadsMetadata(path);
  o.RAW_HalfSize = previewOnly;
  o.RAW_GetEmbeddedJpeg = true;
  o.RAW_EmbeddedJpegLoading = TRawEmbeddedJpegLoading::Scaled;
  o.RAW_EmbeddedJpegMinWidth = o.RAW_EmbeddedJpegMinHeight = 1024;
  return o;
}

TDecoderOptions LoaderFullOptions(const QString& path, bool previewOnly, int minSide, QSize picture,
                                  QSize view) {
  TDecoderOptions o = LoaderPreviewOptions(path, previewOnly);
  o.RAW_EmbeddedJpegMinWidth = o.RAW_EmbeddedJpegMinHeight = minSide;
  if (!picture.isEmpty() && !view.isEmpty()) {
    // The picture as the view shows it; a view larger than the picture asks for no more
    // than the picture itself.
    const QSize shown = picture.scaled(view, Qt::KeepAspectRatio).boundedTo(picture);
    o.RAW_EmbeddedJpegMinWidth = std::max(minSide, std::max(shown.width(), shown.height()));
    o.RAW_EmbeddedJpegMinHeight = std::max(minSide, std::min(shown.width(), shown.height()));
  }
  return o;
}

TDecoderOptions FastPreviewOptions(const QString& path) {
  TDecoderOptions o;
  o.AutoAdjustOrientation = true;
  o.ReadMetadata = ReadsMetadata(path);
  o.RAW_GetExifThumbnail = true;
  o.JPEG_GetExifThumbnail = true;
  o.ReducedDecodes = true;
  o.RAW_GetEmbeddedJpeg = true;
  o.RAW_EmbeddedJpegLoading = TRawEmbeddedJpegLoading::Scaled;
  o.RAW_EmbeddedJpegMinWidth = o.RAW_EmbeddedJpegMinHeight = 1024;
  return o;
}

TDecoderOptions LargerPictureOptions() {
  TDecoderOptions o;
  o.AutoAdjustOrientation = true;
  o.RAW_HalfSize = true;
  o.RAW_UseCameraWB = true;
  o.ReadMetadata = true;
  return o;
}

TDecoderOptions ThumbnailOptions(int maxSize) {
  TDecoderOptions o;
  o.ReadMetadata = false;
  o.RAW_GetEmbeddedJpeg = true;
  o.RAW_EmbeddedJpegLoading = TRawEmbeddedJpegLoading::Scaled;
  o.RAW_EmbeddedJpegMinWidth = maxSize;  // the long side, whichever way the preview lies
  o.RAW_EmbeddedJpegMinHeight = 1;
  o.RAW_HalfSize = true;
  return o;
}

TDecoderOptions UploadOptions(QSize minSize, bool scaled) {
  TDecoderOptions o;
  o.AutoAdjustOrientation = true;
  // The capture date, the credits and (when allowed) the location go up with the picture.
  o.ReadMetadata = true;
  // Uploads are sRGB wherever the source says what its colours are.
  o.ColorManagement = true;
  o.RAW_UseCameraWB = true;
  o.RAW_GetEmbeddedJpeg = true;
  o.RAW_EmbeddedJpegLoading = scaled ? TRawEmbeddedJpegLoading::Scaled : TRawEmbeddedJpegLoading::Full;
  o.RAW_EmbeddedJpegMinWidth = minSize.width();
  o.RAW_EmbeddedJpegMinHeight = minSize.height();
  return o;
}
