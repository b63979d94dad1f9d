// The colours of an uploaded picture: sRGB wherever the source says what its colours are,
// checked against Little CMS's own conversion of the same values, so that the upload's
// pixels are what a browser showing an untagged JPEG must get.

#include "loading/U_UploadPicture.h"

#include "support/ImageFiles.h"
#include "support/MetadataProof.h"
#include "support/TestFiles.h"

#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <lcms2.h>

namespace {

// The profile as the bytes of an ICC file; the profile is closed.
QByteArray Saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  QByteArray bytes(qsizetype(size), '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Where Little CMS puts one pixel of the profile's colours (of the given layout) in sRGB.
QRgb ToSrgb(const QByteArray& icc, cmsUInt32Number layout, const uchar* in) {
  cmsHPROFILE from = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(from, layout, to, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  uchar out[3] = {};
  cmsDoTransform(t, in, out, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(to);
  cmsCloseProfile(from);
  return qRgb(out[0], out[1], out[2]);
}

// Adobe RGB (1998) as its published definition gives it: D65 white, its three primaries
// and a gamma of 563/256, made by Little CMS rather than by the colour code under test.
QByteArray AdobeRgbProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return Saved(profile);
}

// Where Little CMS puts an Adobe RGB colour in sRGB.
QRgb AdobeToSrgb(QRgb adobe) {
  const uchar in[3] = {uchar(qRed(adobe)), uchar(qGreen(adobe)), uchar(qBlue(adobe))};
  return ToSrgb(AdobeRgbProfile(), TYPE_RGB_8, in);
}

// A grey profile with a plain 2.2 gamma, as scanners and monochrome conversions write.
QByteArray GreyProfile() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
  cmsFreeToneCurve(gamma);
  return Saved(profile);
}

// Where Little CMS puts a grey level of that profile in sRGB.
QRgb GreyToSrgb(int level) {
  const uchar in = uchar(level);
  return ToSrgb(GreyProfile(), TYPE_GRAY_8, &in);
}

// An RGB profile described by a lookup table alone, as printer and some scanner profiles
// are: no primaries and curves for a matrix conversion. Its 33-point table makes it larger
// than one JPEG segment holds.
QByteArray LookupTableProfile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigRgbData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "Lookup table only");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
  cmsStageSampleCLut16bit(
      table,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
        out[0] = cmsUInt16Number((in[0] + in[1] + in[2]) / 3);  // lightness from the mean
        out[1] = out[2] = 0x8000;                                // neutral
        return 1;
      },
      nullptr, 0);
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, table);
  cmsWriteTag(profile, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  return Saved(profile);
}

// The profile split over APP2 segments as large as a segment allows.
QByteArray WithIccProfile(const QByteArray& jpeg, const QByteArray& profile, qsizetype chunk) {
  const qsizetype count = (profile.size() + chunk - 1) / chunk;
  QByteArray segments;
  for (qsizetype i = 0; i < count; ++i) {
    const QByteArray data = QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(count) + profile.mid(i * chunk, chunk);
    const qsizetype length = data.size() + 2;
    segments += QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xFF) + data;
  }
  return jpeg.left(2) + segments + jpeg.mid(2);
}

QImage Solid(QRgb colour) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

int MaxChannelDifference(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QString Hex(QRgb c) { return QString("#%1").arg(c & 0xFFFFFF, 6, 16, QChar('0')); }

// Saturated, as Adobe RGB pictures of foliage and sea are, and still inside sRGB.
constexpr QRgb kAdobeColour = 0xFF3AB85A;
constexpr QRgb kPlainColour = 0xFFC83C28;

TEST(UploadColours, ThePixelsAreSrgbWhereverTheSourceSaysWhatItsColoursAre) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool not installed";
  QTemporaryDir dir;
  const QRgb srgb = AdobeToSrgb(kAdobeColour);
  ASSERT_GT(MaxChannelDifference(srgb, kAdobeColour), 20) << "a conversion that does nothing would pass";

  using B = TTiffBuilder;
  // A camera set to Adobe RGB writes no profile: the EXIF colour space is "uncalibrated"
  // and the interoperability index says "R03".
  const QByteArray adobeExif =
      B().Short(B::ExifIfd, 0xA001, 0xFFFF).Ascii(B::InteropIfd, 0x0001, "R03").Build();
  const QByteArray srgbExif = B().Short(B::ExifIfd, 0xA001, 1).Ascii(B::InteropIfd, 0x0001, "R98").Build();
  QImage taggedPng = Solid(kAdobeColour);
  taggedPng.setColorSpace(QColorSpace::fromIccProfile(AdobeRgbProfile()));
  ASSERT_TRUE(taggedPng.colorSpace().isValid());
  QImage grey(64, 48, QImage::Format_Grayscale8);
  grey.fill(90);

  const struct {
    const char* Name;
    QByteArray File;
    QRgb Expected;
  } cases[] = {
      {"adobe.jpg", WithIccProfile(EncodeJpeg(Solid(kAdobeColour), 100), AdobeRgbProfile(), 65519), srgb},
      {"camera-adobe.jpg", WithExif(EncodeJpeg(Solid(kAdobeColour), 100), adobeExif), srgb},
      {"adobe.png", EncodePng(taggedPng), srgb},
      // Nothing said, or sRGB said: the values are sRGB already and go up as they are.
      {"plain.jpg", EncodeJpeg(Solid(kPlainColour), 100), kPlainColour},
      {"camera-srgb.jpg", WithExif(EncodeJpeg(Solid(kPlainColour), 100), srgbExif), kPlainColour},
      {"plain.png", EncodePng(Solid(kPlainColour)), kPlainColour},
      {"grey.jpg", EncodeJpeg(grey, 100), qRgb(90, 90, 90)},
      {"grey-profile.jpg", WithIccProfile(EncodeJpeg(grey, 100), GreyProfile(), 65519), GreyToSrgb(90)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = WriteFile(dir, c.Name, c.File);
    const TUploadPicture upload = MakeUploadPicture(path, {}, 100);
    ASSERT_TRUE(upload.Ok()) << upload.Error.toStdString();
    const QImage sent = QImage::fromData(upload.Jpeg, "JPEG");
    ASSERT_EQ(sent.size(), QSize(64, 48));
    const QRgb got = sent.pixel(32, 24);
    EXPECT_LE(MaxChannelDifference(got, c.Expected), 3)
        << "got " << Hex(got).toStdString() << ", expected " << Hex(c.Expected).toStdString();

    // An sRGB picture says so and carries no profile that a reader could apply twice.
    const QString out = WriteFile(dir, "sent.jpg", upload.Jpeg);
    const TExifToolValues read = ExifToolValues({out}).value(0);
    EXPECT_EQ(read.value("ExifIFD:ColorSpace").toString(), "sRGB");
    for (const QString& key : read.keys()) EXPECT_FALSE(key.startsWith("ICC")) << key.toStdString();
  }
}

TEST(UploadColours, ACmykJpegGoesUpAsItIsShownWithoutItsInks) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool not installed";
  QTemporaryDir dir;
  // As Photoshop writes it: inverted inks, the Adobe marker; a red and a blue half.
  QByteArray row;
  for (int x = 0; x < 64; ++x) row += x < 32 ? QByteArray("\xFF\x00\x00\xFF", 4) : QByteArray("\x00\x00\xFF\xFF", 4);
  const QString path = WriteFile(dir, "cmyk.jpg", EncodeCmykJpeg(64, 32, row));
  const QImage shown = QImageReader(path).read().convertToFormat(QImage::Format_RGB32);
  const TUploadPicture upload = MakeUploadPicture(path, {}, 100);
  ASSERT_TRUE(upload.Ok()) << upload.Error.toStdString();
  const QImage sent = QImage::fromData(upload.Jpeg, "JPEG");
  ASSERT_EQ(sent.size(), shown.size());
  for (const QPoint at : {QPoint(8, 16), QPoint(56, 16)})
    EXPECT_LE(MaxChannelDifference(sent.pixel(at), shown.pixel(at)), 4) << at.x();
  const TExifToolValues read = ExifToolValues({WriteFile(dir, "sent.jpg", upload.Jpeg)}).value(0);
  EXPECT_EQ(read.value("File:ColorComponents").toInt(), 3);
  for (const QString& key : read.keys()) EXPECT_FALSE(key.startsWith("ICC") || key.startsWith("Adobe:")) << key.toStdString();
}

// A profile the colour code cannot apply goes up with the untouched pixels it describes,
// whole, however many segments it takes.
TEST(UploadColours, AProfileThatCannotBeAppliedGoesUpWithThePicture) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool not installed";
  const QByteArray profile = LookupTableProfile();
  ASSERT_GT(profile.size(), 65519) << "the profile should need more than one segment";
  if (QColorSpace::fromIccProfile(profile).isValid())
    GTEST_SKIP() << "this Qt converts lookup-table profiles itself: nothing is kept any more";
  QTemporaryDir dir;
  const QString path =
      WriteFile(dir, "scan.jpg", WithIccProfile(EncodeJpeg(Solid(kPlainColour), 100), profile, 65519));
  const TUploadPicture upload = MakeUploadPicture(path, {}, 100);
  ASSERT_TRUE(upload.Ok()) << upload.Error.toStdString();
  EXPECT_LE(MaxChannelDifference(QImage::fromData(upload.Jpeg, "JPEG").pixel(32, 24), kPlainColour), 3);

  const QString out = WriteFile(dir, "sent.jpg", upload.Jpeg);
  QProcess exiftool;
  exiftool.start(QStandardPaths::findExecutable("exiftool"), {"-b", "-ICC_Profile", out});
  ASSERT_TRUE(exiftool.waitForFinished(30000));
  EXPECT_TRUE(exiftool.readAllStandardOutput() == profile) << "the profile came back other than it went";
  const TExifToolValues read = ExifToolValues({out}).value(0);
  EXPECT_EQ(read.value("ExifIFD:ColorSpace").toString(), "Uncalibrated");
  EXPECT_EQ(read.value("ICC-header:ColorSpaceData").toString(), "RGB ");
  EXPECT_TRUE(ExifToolWarnings(read).isEmpty()) << ExifToolWarnings(read).join("; ").toStdString();
}

}  // namespace
