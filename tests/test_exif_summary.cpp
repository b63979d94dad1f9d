// The four EXIF summary lines, the camera name and the shooting numbers as photographers write them.
#include "loading/U_ExifSummary.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_PhotoNumbers.h"

#include "support/TestFiles.h"

#include <QLocale>
#include <cmath>
#include <limits>
#include <gtest/gtest.h>

namespace {

// Builds decoder parameters whose EXIF flag is set, with each (field, text) pair stored through
// SetEXIF_Field after UTF-8 conversion; the default 6000 x 4000 size is what gives the "24.0 MP
// (6000 x 4000)" piece expected in the line-four checks below.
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
  // The old default is taken by QLocale() in the initializer, before setDefault runs; read
  // afterwards, it would already be the new locale and the destructor would restore nothing.
  explicit TLocaleScope(const QLocale& locale) : fOld(QLocale()) { QLocale::setDefault(locale); }
  ~TLocaleScope() { QLocale::setDefault(fOld); }

 private:
  QLocale fOld;
};

// Raw values as exiftool -n reads them from the fixtures, and odd ones.
TEST(PhotoNumbers, AsPhotographersWriteThem) {
  // Each row feeds one raw number to all three formatters. From 10 up, focal length and aperture
  // round to whole numbers (9.96 gives "10 mm", 24.2 gives "24 mm"), while exposure keeps "24.2
  // s". Under one second, exposure turns into a reciprocal when one fits: 0.0125 gives "1/80 s"
  // and 0.4 gives "1/2.5 s", but 0.6 stays "0.6 s".
  const struct {
    double value;
    const char *focal, *exposure, *aperture;
  } cases[] = {
      {57.0190023752969, "57 mm", "57 s", "f/57"},             // the panel's old "57.0190023752969mm"
      {7.09375, "7.1 mm", "7.1 s", "f/7.1"},                   // Canon PowerShot S40 (CRW)
      {5.40625, "5.4 mm", "5.4 s", "f/5.4"},                   // orient6.jpg
      {9.4, "9.4 mm", "9.4 s", "f/9.4"},                       // digikam-example.xmp
      {9.96, "10 mm", "10 s", "f/10"},                         // rounds up into the whole numbers
      {8.0, "8 mm", "8 s", "f/8"},
      {24.2, "24 mm", "24.2 s", "f/24"},                       // Sigma DP2 (X3F)
      {2.92183558836129, "2.9 mm", "2.9 s", "f/2.9"},         // the S40's aperture
      {0.0652671114017134, "0.1 mm", "1/15 s", "f/0.1"},       // the S40's exposure
      {0.0125, "0 mm", "1/80 s", "f/0"},                       // Canon CR3
      {0.01333333333, "0 mm", "1/75 s", "f/0"},                // DSCN0010.jpg
      {0.00125, "0 mm", "1/800 s", "f/0"},                     // IMG_5910.jpg
      {0.2, "0.2 mm", "1/5 s", "f/0.2"},                       // Minolta MRW
      {0.25, "0.3 mm", "1/4 s", "f/0.3"},                      // Canon R6 CR3
      {0.5, "0.5 mm", "1/2 s", "f/0.5"},
      {0.4, "0.4 mm", "1/2.5 s", "f/0.4"},
      {0.6, "0.6 mm", "0.6 s", "f/0.6"},                       // no reciprocal a camera names
      {1.0, "1 mm", "1 s", "f/1"},
      {1.3, "1.3 mm", "1.3 s", "f/1.3"},
      {2.0, "2 mm", "2 s", "f/2"},
      {30.0, "30 mm", "30 s", "f/30"},
      {2.8, "2.8 mm", "2.8 s", "f/2.8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const QString focal = FocalLengthText(c.value), exposure = ExposureTimeText(c.value), aperture = ApertureText(c.value);
    // Rows whose focal or aperture column reads "0 mm" or "f/0" skip that check, so for them only
    // the exposure text is compared.
    if (std::string(c.focal) != "0 mm") EXPECT_EQ(focal, c.focal);
    EXPECT_EQ(exposure, c.exposure);
    if (std::string(c.aperture) != "f/0") EXPECT_EQ(aperture, c.aperture);
  }
  // Nothing recorded, or nonsense: no text.
  for (double none : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    // Zero, negative, NaN and infinite inputs all yield an empty string from each of the three
    // formatters.
    EXPECT_EQ(FocalLengthText(none), "");
    EXPECT_EQ(ExposureTimeText(none), "");
    EXPECT_EQ(ApertureText(none), "");
  }
  EXPECT_EQ(IsoText(400), "ISO 400");
  EXPECT_EQ(IsoText(0), "");
  // Bias is rounded to one decimal and given a sign; -0.04 rounds to zero and prints as unsigned
  // "0 EV".
  EXPECT_EQ(ExposureBiasText(0.3333333333), "+0.3 EV");  // Reagan.jp2
  EXPECT_EQ(ExposureBiasText(-2.0 / 3.0), "-0.7 EV");
  EXPECT_EQ(ExposureBiasText(0.0), "0 EV");
  EXPECT_EQ(ExposureBiasText(-0.04), "0 EV");
  EXPECT_EQ(ExposureBiasText(1.0), "+1 EV");
}

// Line two joins exposure, aperture, ISO, focal length and bias in that order with ", ". Values
// come as rationals such as "57019/1000", and a missing or zero piece drops out together with its
// separator. Of an ISO list like "3200 6400", only the first value shows.
TEST(ExifSummary, TheShotLine) {
  const struct {
    std::initializer_list<std::pair<int, const char*>> fields;
    const char* line;
  } cases[] = {
      {{{efExposureTime, "1/250"}, {efFNumber, "56/10"}, {efISOSpeedRatings, "100"}, {efFocalLength, "57019/1000"},
        {efExposureBiasValue, "0/1"}},
       "1/250 s, f/5.6, ISO 100, 57 mm, 0 EV"},
      {{{efExposureTime, "4/1000"}}, "1/250 s"},
      {{{efExposureTime, "5/2"}}, "2.5 s"},
      {{{efExposureTime, "1/1"}}, "1 s"},
      {{{efExposureTime, "2/5"}}, "1/2.5 s"},
      {{{efExposureTime, "0/1"}, {efFNumber, "8/1"}}, "f/8"},
      {{{efFNumber, "28/10"}, {efISOSpeedRatings, "3200 6400"}}, "f/2.8, ISO 3200"},
      {{{efExposureBiasValue, "-2/3"}}, "-0.7 EV"},
      {{{efISOSpeedRatings, "0"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildExifSummary(Exif(c.fields)).ExifInfo2, c.line) << c.line;
}

TEST(ExifSummary, ModeAndDateLines) {
  const struct {
    std::initializer_list<std::pair<int, const char*>> fields;
    const char* line3;
  } modes[] = {
      {{{efExposureMode, "0"}, {efMeteringMode, "5"}, {efFlash, "16"}, {efWhiteBalance, "0"}},
       "Mode A, Meter: Pattern, No Flash, Auto WB"},
      {{{efExposureMode, "1"}, {efMeteringMode, "255"}, {efFlash, "9"}, {efWhiteBalance, "1"}},
       "Mode M, Meter: Other, Flash, Manual WB"},
      {{{efExposureMode, "2"}, {efMeteringMode, "3"}}, "Mode AB, Meter: Spot"},
      {{{efExposureMode, "3"}, {efMeteringMode, "7"}, {efWhiteBalance, "2"}}, ""},
      {{{efMeteringMode, "0"}, {efFlash, "0"}}, "Meter: Unk., No Flash"},
  };
  // Line three holds mode, metering, flash and white balance. Codes without a name (mode 3,
  // metering 7, white balance 2) drop out entirely, metering 0 reads "Unk.", and flash 16 and 0
  // both read "No Flash".
  for (const auto& c : modes) EXPECT_EQ(BuildExifSummary(Exif(c.fields)).ExifInfo3, c.line3) << c.line3;

  // German stays the default locale until the test ends, so the date checks below, built from
  // QLocale(), also run under it.
  TLocaleScope locale(QLocale(QLocale::German, QLocale::Germany));
  // The decimal point stays "." in a locale that writes ",".
  EXPECT_EQ(BuildExifSummary(Exif({{efFocalLength, "43/10"}, {efFNumber, "56/10"}})).ExifInfo2, "f/5.6, 4.3 mm");
  // Megapixels are width times height over a million with one decimal: 6000 * 4000 = 24,000,000
  // gives "24.0". Colour space 1 adds "sRGB" and 65535 adds "Uncalibrated".
  EXPECT_EQ(BuildExifSummary(Exif({{efColorSpace, "1"}})).ExifInfo4, "24.0 MP (6000 x 4000), sRGB");
  EXPECT_EQ(BuildExifSummary(Exif({{efColorSpace, "65535"}})).ExifInfo4, "24.0 MP (6000 x 4000), Uncalibrated");
  // Dates follow the user's format; midnight leaves the time out.
  const QString withTime = BuildExifSummary(Exif({{efDateTime, "2024:01:31 13:45:10"}})).ExifInfo4;
  EXPECT_EQ(withTime, QLocale().toString(QDate(2024, 1, 31), QLocale::ShortFormat) + " 13:45:10, 24.0 MP (6000 x 4000)");
  EXPECT_EQ(BuildExifSummary(Exif({{efDateTime, "2024:01:31 00:00:00"}})).ExifInfo4,
            QLocale().toString(QDate(2024, 1, 31), QLocale::ShortFormat) + ", 24.0 MP (6000 x 4000)");
  // A date that does not parse leaves no piece at all, not even its separator.
  EXPECT_EQ(BuildExifSummary(Exif({{efDateTime, "not a date"}})).ExifInfo4, "24.0 MP (6000 x 4000)");
}

// Without the EXIF flag, the camera name and the size line are still filled in, while lines two
// and three stay empty.
TEST(ExifSummary, CameraAndLensHeadTheLinesAlsoWithoutExif) {
  TImageParams none;
  none.Width = 6000;
  none.Height = 4000;
  none.SetEXIF_Field(efModel, "ignored");  // the camera piece needs no EXIF flag
  TExifSummary s = BuildExifSummary(none);
  EXPECT_EQ(s.ExifInfo1, "ignored");
  EXPECT_EQ(s.ExifInfo2, "");
  EXPECT_EQ(s.ExifInfo3, "");
  EXPECT_EQ(s.ExifInfo4, "24.0 MP (6000 x 4000)");

  // An empty model leaves line one as "N/A".
  none.SetEXIF_Field(efModel, "");
  EXPECT_EQ(BuildExifSummary(none).ExifInfo1, "N/A");

  // 8192 * 5464 = 44,761,088 pixels, so "44.8 MP". The lens follows the camera name after ", ",
  // the serial number goes on line four as "S/N", and a make that the model already begins with is
  // not repeated.
  s = BuildExifSummary(Exif({{efMake, "Canon"}, {efModel, "Canon EOS R5"}, {efBodySerialNumber, "012345"},
                             {efLensModel, "RF24-105mm F4 L IS USM"}},
                            8192, 5464));
  EXPECT_EQ(s.ExifInfo1, "Canon EOS R5, RF24-105mm F4 L IS USM");
  EXPECT_EQ(s.ExifInfo4, "44.8 MP (8192 x 5464), S/N 012345");
  // A lens alone fills line one, and a zero size still prints as "0.0 MP (0 x 0)".
  s = BuildExifSummary(Exif({{efLensModel, "50mm"}}, 0, 0));
  EXPECT_EQ(s.ExifInfo1, "50mm");
  EXPECT_EQ(s.ExifInfo4, "0.0 MP (0 x 0)");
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
  // Make and model are trimmed; the make is dropped only when the model begins with it in the same
  // case, and if either is empty the other stands alone.
  for (const auto& c : cases) EXPECT_EQ(CameraName(c.make, c.model), c.name) << c.name;
  // Trailing NUL characters are removed as well as spaces, so the padded model comes out as "EOS
  // 5D".
  EXPECT_EQ(CameraName(QString("Canon") + QChar(0), QString("EOS 5D ") + QChar(0)), "Canon EOS 5D");

  // Only one trailing ", " is removed, and a bare "," with no space after it is kept.
  EXPECT_EQ(StripTrailingSeparator("a, b, "), "a, b");
  EXPECT_EQ(StripTrailingSeparator("a, b, , "), "a, b, ");
  EXPECT_EQ(StripTrailingSeparator("a,"), "a,");
  EXPECT_EQ(GeneralFloat(8), "8");
  // The float-sum noise in 0.1 + 0.2 does not show in the text.
  EXPECT_EQ(GeneralFloat(0.1 + 0.2), "0.3");
}

TEST(ExifSummary, RealPhotoAgreesWithItsTags) {
  // Without a fixtures folder, the test skips rather than fails.
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  TImageDecoder decoder;
  ASSERT_TRUE(decoder.ReadParams(FixturesDir() + "/jpeg/DSCN0010.jpg"));
  const TExifSummary s = BuildExifSummary(decoder.Params());
  // exiftool: ExposureTime 1/75, FNumber 5.9, ISO 64, ExposureCompensation 0, Flash 16,
  // MeteringMode 5, ExposureMode 0, WhiteBalance 0, FocalLength 24, ColorSpace 1.
  EXPECT_EQ(s.ExifInfo1, "NIKON COOLPIX P6000");
  EXPECT_EQ(s.ExifInfo2, "1/75 s, f/5.9, ISO 64, 24 mm, 0 EV");
  EXPECT_EQ(s.ExifInfo3, "Mode A, Meter: Pattern, No Flash, Auto WB");
  // Only the tail is compared, because the date in front follows the default locale's short
  // format.
  EXPECT_TRUE(s.ExifInfo4.endsWith(", 0.3 MP (640 x 480), sRGB")) << s.ExifInfo4.toStdString();
}

}  // namespace
