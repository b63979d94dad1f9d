#include "loading/U_UploadPicture.h"

#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "loading/U_AreaReduce.h"
#include "loading/U_BitmapOps.h"
#include "loading/U_DecoderPresets.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_JpegEncode.h"
#include "loading/U_UploadColours.h"
#include "loading/U_UploadMetadata.h"
#include "loading/U_XmpData.h"

#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

// The settings keep at least 10 pixels a side; a store edited by hand may hold less.
constexpr int kMinUploadSide = 10;

int RoundHalfEven(double v) { return std::max(1, int(std::nearbyint(v))); }

// A RAW file's embedded JPEG comes as the sensor lies; the camera's orientation turns it.
bool IsStoredPreview(const TImageDecoder& decoder) {
  return decoder.Params().FileType == ioRAW && decoder.Options().RAW_GetEmbeddedJpeg;
}

// The upright size a full-scale decode with the decoder's options gives, read without
// decoding pixels: for a RAW file the embedded JPEG it would take, else the picture.
bool UprightSize(TImageDecoder& decoder, const QString& path, QSize& size) {
  if (!decoder.ReadParams(path)) return false;
  if (decoder.Params().FileType != ioRAW) {
    size = QSize(decoder.Params().Width, decoder.Params().Height);
    return !size.isEmpty();
  }
  TRawPick pick;
  if (!decoder.PickRawSource(path, pick) || pick.Size.isEmpty()) return false;
  size = pick.Size;
  if (pick.Source == TRawSource::Preview && OrientationSwapsAxes(decoder.Params().EXIF_Orientation()))
    size.transpose();
  return true;
}

// The XMP sidecar beside the picture ("name.xmp"), where RAW workflows keep the
// photographer's credits; empty when there is none or it is beyond what a sidecar holds.
QByteArray SidecarOf(const QString& path) {
  QFile file(ChangeFileExt(path, QStringLiteral(".xmp")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.read(XmpMaxBytes + 1);
  return bytes.size() > XmpMaxBytes ? QByteArray() : bytes;
}

}  // namespace

QSize UploadTargetSize(QSize picture, const TUploadSize& settings) {
  const int w = picture.width(), h = picture.height();
  const int uw = std::max(settings.UploadWidth, kMinUploadSide);
  const int uh = std::max(settings.UploadHeight, kMinUploadSide);
  if (settings.OriginalSize || (w < uw && h < uh)) return picture;
  // The width decides first: a tall picture gets the full upload width, its height may
  // exceed the upload height. A picture as wide as the upload and lower is brought to the
  // upload height, larger than it was (800 x 500 becomes 960 x 600).
  const double factor = w > uw ? double(uw) / w : double(uh) / h;
  return {RoundHalfEven(w * factor), RoundHalfEven(h * factor)};
}

TUploadPicture MakeUploadPicture(const QString& path, const TUploadSize& settings, int quality) {
  TUploadPicture result;
  result.Name = ExtractFileName(FilenameForUpload(path));
  const QSize box(std::max(settings.UploadWidth, kMinUploadSide),
                  std::max(settings.UploadHeight, kMinUploadSide));

  TImageDecoder decoder;
  decoder.Options() = UploadOptions(box, !settings.OriginalSize);
  // The size is settled on the picture's own size, before the decode: a DCT-reduced decode
  // rounds its sides, and a rule applied to them would give a picture a pixel off or, at a
  // side exactly the upload size, the other side's fit.
  QSize upright;
  const bool known = UprightSize(decoder, path, upright);
  QSize target = known ? UploadTargetSize(upright, settings) : QSize();
  QSize hint = settings.OriginalSize ? QSize() : target;
  if (hint.isValid() && decoder.Params().FileType == ioRAW &&
      OrientationSwapsAxes(decoder.Params().EXIF_Orientation()))
    hint.transpose();  // the embedded JPEG is reduced as it lies in the file

  QImage picture;
  if (!decoder.LoadFromFile(path, picture, hint)) {
    result.Error = decoder.LastError().isEmpty() ? QStringLiteral("The picture cannot be read")
                                                 : decoder.LastError();
    return result;
  }
  if (IsStoredPreview(decoder)) ApplyExifOrientation(picture, decoder.Params().EXIF_Orientation());
  // A decode that came out other than foreseen (a RAW file whose preview could not be
  // decoded falls back to another source) is sized by what it gave.
  if (!target.isValid() || target.width() > picture.width() || target.height() > picture.height())
    target = UploadTargetSize(picture.size(), settings);

  // Decided on the decode, before the scaling: the scaled copy keeps no colour space.
  const TUploadColours colours = UploadColoursOf(path, decoder.Params().FileType, decoder.Params(), picture);
  QImage spare;
  QImage scaled = ScaleForView(picture, target, spare);
  ApplyUploadColours(scaled, colours);  // on the upload's pixels, far fewer than the decode's
  QByteArray jpeg = CompressJpeg(scaled, quality, &result.Error);
  if (jpeg.isEmpty()) return result;
  const TUploadMetadata metadata = UploadMetadataOf(decoder.Params(), SidecarOf(path));
  if (!AddUploadMetadata(jpeg, metadata, scaled.size(), settings.UploadGpsLocation, colours.KeptProfile)) {
    result.Error = QStringLiteral("The picture's metadata could not be written");
    return result;
  }
  result.Jpeg = std::move(jpeg);
  result.Size = scaled.size();
  return result;
}
