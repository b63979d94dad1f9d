#pragma once
// The colours of an uploaded picture. Web browsers and the storage services' previews
// take a JPEG without a profile as sRGB, so the upload's pixels are sRGB wherever the
// source says what its colours are. The decoder converts whatever profile Qt's colour
// management reads (matrix-and-curve RGB profiles such as Adobe RGB, ProPhoto and Display
// P3, and grey ones) while it decodes; this covers what it leaves behind:
// - a profile the decoder of that format does not pass on (PSD, JPEG 2000): converted
//   here, the same way;
// - an RGB profile Qt cannot read (one described by lookup tables only): no conversion
//   can be trusted, so the picture keeps its own colours and the profile goes up with it;
// - a camera JPEG in Adobe RGB, which by the camera-file rules carries no profile but says
//   so in its EXIF data (ColorSpace 2, or "uncalibrated" with interoperability index
//   "R03"): converted from Adobe RGB.
// A CMYK or Lab profile describes colours the decoded RGB picture no longer has; it is
// dropped, and the picture goes up as the decoder rendered it. Anything else is taken as
// sRGB already and left as it is.

#include "loading/U_ImageParams.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QString>

struct TUploadColours {
  // The colour space to convert the (scaled) picture from; invalid: none.
  QColorSpace ConvertFrom;
  // The ICC profile that goes up with the picture; empty: its pixels are sRGB.
  QByteArray KeptProfile;
};

// What remains to do for a picture of the file at path, of type, decoded with the
// decoder's colour management into decoded; params holds the file's EXIF fields.
TUploadColours UploadColoursOf(const QString& path, TIOFileType type, const TImageParams& params,
                               const QImage& decoded);

// Applies colours.ConvertFrom to picture.
void ApplyUploadColours(QImage& picture, const TUploadColours& colours);
