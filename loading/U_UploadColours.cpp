#include "loading/U_UploadColours.h"

#include "loading/U_Exiv2Init.h"

#include <QFile>
#include <exiv2/exiv2.hpp>

namespace {

// What the file says about its colours beyond what the decoder read.
struct TColourFacts {
  QByteArray Profile;         // the embedded ICC profile
  QString InteropIndex;       // "R98" sRGB, "R03" Adobe RGB
};

TColourFacts ReadColourFacts(const QString& path) {
  TColourFacts facts;
  InitExiv2();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    if (!image.get()) return facts;
    image->readMetadata();
    if (image->iccProfileDefined()) {
      const Exiv2::DataBuf* icc = image->iccProfile();
      facts.Profile = QByteArray(reinterpret_cast<const char*>(icc->pData_), int(icc->size_));
    }
    const Exiv2::ExifData& exif = image->exifData();
    const auto interop = exif.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex"));
    if (interop != exif.end()) facts.InteropIndex = QString::fromStdString(interop->toString()).trimmed();
  } catch (const std::exception&) {
    // Unreadable metadata says nothing about the colours.
  }
  return facts;
}

// The colour space an ICC profile's header names (bytes 16 to 19): "RGB ", "GRAY", "CMYK".
QByteArray ProfileColourSpace(const QByteArray& profile) {
  return profile.size() >= 128 ? profile.mid(16, 4) : QByteArray();
}

// The camera-file rules' way of saying Adobe RGB without a profile.
bool ExifSaysAdobeRgb(const TImageParams& params, const QString& interopIndex) {
  const int space = params.EXIF_ColorSpace();
  return space == 2 || (space == 0xFFFF && interopIndex == QLatin1String("R03"));
}

}  // namespace

TUploadColours UploadColoursOf(const QString& path, TIOFileType type, const TImageParams& params,
                               const QImage& decoded) {
  TUploadColours colours;
  // The decoder knew the profile and converted: the pixels are sRGB.
  if (decoded.colorSpace().isValid()) return colours;
  // A RAW file's profile and colour-space tags describe the camera's rendering of the raw
  // data, not necessarily the preview the upload is made from.
  if (type == ioRAW) return colours;
  const TColourFacts facts = ReadColourFacts(path);
  if (!facts.Profile.isEmpty()) {
    const QColorSpace space = QColorSpace::fromIccProfile(facts.Profile);
    if (space.isValid()) {
      if (space != QColorSpace(QColorSpace::SRgb)) colours.ConvertFrom = space;
    } else if (ProfileColourSpace(facts.Profile) == "RGB ") {
      colours.KeptProfile = facts.Profile;
    }
    return colours;
  }
  if (type == ioJPEG && ExifSaysAdobeRgb(params, facts.InteropIndex))
    colours.ConvertFrom = QColorSpace(QColorSpace::AdobeRgb);
  return colours;
}

void ApplyUploadColours(QImage& picture, const TUploadColours& colours) {
  if (!colours.ConvertFrom.isValid()) return;
  picture.setColorSpace(colours.ConvertFrom);
  picture.convertToColorSpace(QColorSpace::SRgb);
}
