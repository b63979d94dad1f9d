/*
 * Makes thumbnails and serves them through TThumbnailCache, which calls CreateThumbnailImage back
 * whenever it has to make an entry itself. CreateThumbnailImage decodes at a size hint, turns a
 * RAW file's embedded preview upright and scales the result into a maxSize square.
 * ThumbnailRequest also leaves a 256-pixel entry behind, which GetFastThumbFromCache reads later.
 * GridThumbnail tries the cache alone, then a JPEG's EXIF thumbnail, then a made one, and returns
 * a picture already in a format for painting.
 */
#include "loading/U_ThumbnailSource.h"

#include "Common/U_Extensions.h"
#include "loading/U_BitmapOps.h"
#include "loading/U_DecoderPresets.h"
#include "loading/U_ImageDecoder.h"
#include "platform/U_ThumbnailCache.h"

bool CreateThumbnailImage(const QString& path, int maxSize, QImage& thumbnail,
                          QSize& originalSize) {
  TImageDecoder decoder;
  // The options are replaced before any read, so that ReadParams and LoadFromFile both see the
  // thumbnail settings through the reference below.
  decoder.Options() = ThumbnailOptions(maxSize);
  const TDecoderOptions& o = decoder.Options();
  // When the parameters cannot be read, originalSize is left untouched and the load still goes on.
  if (decoder.ReadParams(path))
    originalSize = QSize(decoder.Params().Width, decoder.Params().Height);
  QImage picture;
  if (!decoder.LoadFromFile(path, picture, QSize(maxSize, maxSize))) return false;
  // A RAW file's preview is stored as the sensor lies; the camera's orientation turns it.
  if (decoder.Params().FileType == ioRAW && o.RAW_GetEmbeddedJpeg)
    ApplyExifOrientation(picture, decoder.Params().EXIF_Orientation());
  // The load's size is only a hint and a decoder may return more; a 1024x768 result for maxSize
  // 256 becomes 256x192.
  if (picture.width() > maxSize || picture.height() > maxSize)
    picture = picture.scaled(maxSize, maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  thumbnail = picture;
  return !thumbnail.isNull();
}

bool GetThumbFromCache(QImage& bitmap, const QString& filename, int thumbSize, unsigned flags) {
  QImage thumbnail;
  if (!TThumbnailCache().GetThumbnail(filename, thumbSize, flags, thumbnail, CreateThumbnailImage))
    return false;
  bitmap = thumbnail;
  return true;
}

bool GetFastThumbFromCache(QImage& bitmap, const QString& filename) {
  if (!GetThumbFromCache(bitmap, filename, 256, tfFastExtract)) return false;
  EnlargeCanvas(bitmap, 1, 1, 0xFF000000);
  return true;
}

int ThumbnailRequest(const QString& filename, int size) {
  const TThumbnailCache cache;
  const int result = cache.ThumbnailRequest(filename, size, CreateThumbnailImage);
  // The fast preview asks for 256 pixels. An entry of that size reads in a millisecond,
  // where scaling down the large one costs a PNG decode of sixteen times the pixels.
  if (result != 2 && size > 256) {
    QImage small;
    // Lookup asks for an entry of exactly 256 pixels, so the store happens once per file. The
    // in-cache-only request is given no creator, so no decode starts here.
    if (!cache.Lookup(filename, 256, small) && cache.GetThumbnail(filename, 256, tfInCacheOnly, small))
      cache.Store(filename, 256, small);
  }
  return result;
}

TGridThumbSource GridThumbnail(const QString& path, int size, QImage& thumbnail) {
  const TThumbnailCache cache;
  QImage picture;
  TGridThumbSource source = TGridThumbSource::None;
  if (cache.GetThumbnail(path, size, tfInCacheOnly, picture)) {
    source = TGridThumbSource::Cache;
  } else {
    TImageDecoder decoder;
    // Metadata would only slow the EXIF thumbnail read. The made thumbnail is decoded by
    // CreateThumbnailImage with its own decoder.
    decoder.Options().ReadMetadata = false;
    if (IsJpegFile(path) && decoder.LoadJpegExifThumbnail(path, picture, size))
      source = TGridThumbSource::ExifThumbnail;
    else if (cache.GetThumbnail(path, size, tfExtract, picture, CreateThumbnailImage))
      source = TGridThumbSource::Made;
  }
  // A source that reported success but left a null picture counts as None as well.
  if (source == TGridThumbSource::None || picture.isNull()) return TGridThumbSource::None;
  if (picture.width() > size || picture.height() > size)
    picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // Painted often and never changed: the format the screen takes without a conversion.
  if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32_Premultiplied)
    picture = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                 : QImage::Format_RGB32);
  thumbnail = picture;
  return source;
}
