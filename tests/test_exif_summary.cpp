// The four EXIF summary lines and the camera name.
#include "loading/U_ExifSummary.h"
#include "loading/U_ImageDecoder.h"

#include "support/TestFiles.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

TImageParams Exif(std::initializer_list<std::pair<int, const char*>> fields, int width = 6000,
                  int height = 4000) {
  TImageParams p;
  p.EXIF_HasEXIFData = true;
  p.Width = width;
  p.Height = height;
  for (const auto& [field, text] : fields) p.SetEXIF_Field(field, QString::fromUtf8(text));
  return p;
}

// Sets the default locale for one test and restores it afterwards.
class TLocaleScope {
 public:
  explicit TLocaleScope(const QLocale& locale) : fOld(QLocale()) { QLocale::setDefault(locale); }
  ~TLocaleScope() { QLocale::setDefault(fOld); }

 private:
  QLocale fOld;
};

TEST(ExifSummary, ExposureLine) {
  const struct {
    std::initializer_list<std::pair<int, const char*>> fields;
    const char* line;
  } cases[] = {
      {{{efExposureTime, "1/250"}, {efFNumber, "56/10"}, {efISOSpeedRatings, "100"}, {efExposureBiasValue, "0/1"}},
       "1/250s, f/5.6, ISO 100, 0.00 Ev"},
      {{{efExposureTime, "4/1000"}}, "1/250s"},   // 0.004 s
      {{{efExposureTime, "5/2"}}, "2s"},           // halves go to the even neighbour
      {{{efExposureTime, "7/2"}}, "4s"},
      {{{efExposureTime, "1/1"}}, "1/1s"},         // one second is not above one
      {{{efExposureTime, "2/5"}}, "1/2s"},         // 1/0.4 = 2.5 gives 2
      {{{efExposureTime, "0/1"}, {efFNumber, "8/1"}}, "f/8"},
      {{{efFNumber, "28/10"}, {efISOSpeedRatings, "3200 6400"}}, "f/2.8, ISO 3200"},
      {{{efExposureBiasValue, "-2/3"}}, "-0.67 Ev"},
      {{{efISOSpeedRatings, "0"}}, "N/A"},
      {{}, "N/A"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildExifSummary(Exif(c.fields)).ExifInfo1, c.line) << c.line;
}

TEST(ExifSummary, ModeAndOpticsLines) {
  const struct {
    std::initializer_list<std::pair<int, const char*>> fields;
    const char* line2;
  } modes[] = {
      {{{efExposureMode, "0"}, {efMeteringMode, "5"}, {efFlash, "16"}, {efWhiteBalance, "0"}},
       "Mode A, Meter: Pattern, No Flash, Auto WB"},
      {{{efExposureMode, "1"}, {efMeteringMode, "255"}, {efFlash, "9"}, {efWhiteBalance, "1"}},
       "Mode M, Meter: Other, Flash, Manual WB"},
      {{{efExposureMode, "2"}, {efMeteringMode, "3"}}, "Mode AB, Meter: Spot"},
      {{{efExposureMode, "3"}, {efMeteringMode, "7"}, {efWhiteBalance, "2"}}, ""},
      {{{efMeteringMode, "0"}, {efFlash, "0"}}, "Meter: Unk., No Flash"},
  };
  for (const auto& c : modes) EXPECT_EQ(BuildExifSummary(Exif(c.fields)).ExifInfo2, c.line2) << c.line2;

  TLocaleScope locale(QLocale(QLocale::German, QLocale::Germany));
  // The decimal point stays "." in a locale that writes ",".
  EXPECT_EQ(BuildExifSummary(Exif({{efFocalLength, "105/2"}, {efColorSpace, "1"}})).ExifInfo3,
            "Focal: 52.5mm, sRGB");
  EXPECT_EQ(BuildExifSummary(Exif({{efColorSpace, "65535"}})).ExifInfo3, "Uncalibrated");
  EXPECT_EQ(BuildExifSummary(Exif({{efFNumber, "56/10"}})).ExifInfo1, "f/5.6");
  // Dates follow the user's format; midnight leaves the time out.
  const QString withTime = BuildExifSummary(Exif({{efDateTime, "2024:01:31 13:45:10"}})).ExifInfo3;
  EXPECT_EQ(withTime, QLocale().toString(QDate(2024, 1, 31), QLocale::ShortFormat) + " 13:45:10");
  EXPECT_EQ(BuildExifSummary(Exif({{efDateTime, "2024:01:31 00:00:00"}, {efFocalLength, "50/1"}})).ExifInfo3,
            "Focal: 50mm, " + QLocale().toString(QDate(2024, 1, 31), QLocale::ShortFormat));
  EXPECT_EQ(BuildExifSummary(Exif({{efDateTime, "not a date"}})).ExifInfo3, "");
}

TEST(ExifSummary, CameraLineAndMissingExif) {
  TImageParams none;
  none.Width = 6000;
  none.Height = 4000;
  none.SetEXIF_Field(efModel, "ignored");  // the camera piece needs no EXIF flag
  TExifSummary s = BuildExifSummary(none);
  EXPECT_EQ(s.ExifInfo1, "N/A");
  EXPECT_EQ(s.ExifInfo2, "");
  EXPECT_EQ(s.ExifInfo3, "");
  EXPECT_EQ(s.ExifInfo4, "24.0 MP (6000 x 4000), ignored");

  none.SetEXIF_Field(efModel, "");
  EXPECT_EQ(BuildExifSummary(none).ExifInfo4, "24.0 MP (6000 x 4000)");

  s = BuildExifSummary(Exif({{efMake, "Canon"}, {efModel, "Canon EOS R5"}, {efBodySerialNumber, "012345"},
                             {efLensModel, "RF24-105mm F4 L IS USM"}},
                            8192, 5464));
  EXPECT_EQ(s.ExifInfo4, "44.8 MP (8192 x 5464), Canon EOS R5 [012345], RF24-105mm F4 L IS USM");
  EXPECT_EQ(BuildExifSummary(Exif({{efLensModel, "50mm"}}, 0, 0)).ExifInfo4, "0.0 MP (0 x 0), 50mm");
}

TEST(ExifSummary, CameraNameAndSeparator) {
  const struct {
    const char *make, *model, *name;
  } cases[] = {
      {"Canon", "Canon EOS R5", "Canon EOS R5"},
      {"NIKON CORPORATION", "NIKON D850", "NIKON CORPORATION NIKON D850"},
      {"  SONY ", " ILCE-7M3  ", "SONY ILCE-7M3"},
      {"", "X100V", "X100V"},
      {"FUJIFILM", "", "FUJIFILM"},
      {"canon", "Canon EOS R5", "canon Canon EOS R5"},  // case counts
  };
  for (const auto& c : cases) EXPECT_EQ(CameraName(c.make, c.model), c.name) << c.name;
  EXPECT_EQ(CameraName(QString("Canon") + QChar(0), QString("EOS 5D ") + QChar(0)), "Canon EOS 5D");

  EXPECT_EQ(StripTrailingSeparator("a, b, "), "a, b");
  EXPECT_EQ(StripTrailingSeparator("a, b, , "), "a, b, ");
  EXPECT_EQ(StripTrailingSeparator("a,"), "a,");
  EXPECT_EQ(GeneralFloat(8), "8");
  EXPECT_EQ(GeneralFloat(0.1 + 0.2), "0.3");
}

TEST(ExifSummary, RealPhotoAgreesWithItsTags) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  TImageDecoder decoder;
  ASSERT_TRUE(decoder.ReadParams(FixturesDir() + "/jpeg/DSCN0010.jpg"));
  const TExifSummary s = BuildExifSummary(decoder.Params());
  // exiftool: ExposureTime 1/75, FNumber 5.9, ISO 64, ExposureCompensation 0, Flash 16,
  // MeteringMode 5, ExposureMode 0, WhiteBalance 0, FocalLength 24, ColorSpace 1.
  EXPECT_EQ(s.ExifInfo1, "1/75s, f/5.9, ISO 64, 0.00 Ev");
  EXPECT_EQ(s.ExifInfo2, "Mode A, Meter: Pattern, No Flash, Auto WB");
  EXPECT_TRUE(s.ExifInfo3.startsWith("Focal: 24mm, ")) << s.ExifInfo3.toStdString();
  EXPECT_TRUE(s.ExifInfo3.endsWith(", sRGB")) << s.ExifInfo3.toStdString();
  EXPECT_EQ(s.ExifInfo4, "0.3 MP (640 x 480), NIKON COOLPIX P6000");
}

}  // namespace
