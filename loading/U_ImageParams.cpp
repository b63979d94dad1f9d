/*
 * Maps the fixed EXIF field list to names and TIFF tags, and turns the field texts into typed
 * values. ParseExifNumber is the one parser behind every numeric getter: it takes the first
 * space-separated token and reads it as a plain number or as a numerator/denominator pair.
 * NumberOr and IntOr wrap it with a per-field fallback, so a missing or unreadable text yields
 * that getter's "absent" value rather than an error. Index lookups outside 0..EXIF_FIELD_COUNT-1
 * fall back to empty results instead of reading past the array.
 */
#include "loading/U_ImageParams.h"

#include "loading/U_RecordingDate.h"

#include <QStringList>

namespace {

// The entries must stay in TExifField order, because both ExifFieldInfo and the typed getters
// index by the enum's value; a swapped pair would attach the wrong name and tag to a field.
constexpr TExifFieldInfo kFields[EXIF_FIELD_COUNT] = {
    {"ImageDescription", 0x010E},     {"UserComment", 0x9286},
    {"Make", 0x010F},                 {"Model", 0x0110},
    {"Artist", 0x013B},               {"Copyright", 0x8298},
    {"Software", 0x0131},             {"DateTime", 0x0132},
    {"DateTimeOriginal", 0x9003},     {"DateTimeDigitized", 0x9004},
    {"ExposureTime", 0x829A},         {"FNumber", 0x829D},
    {"ExposureProgram", 0x8822},      {"ISOSpeedRatings", 0x8827},
    {"ExifVersion", 0x9000},          {"ShutterSpeedValue", 0x9201},
    {"ApertureValue", 0x9202},        {"BrightnessValue", 0x9203},
    {"ExposureBiasValue", 0x9204},    {"MaxApertureValue", 0x9205},
    {"SubjectDistance", 0x9206},      {"MeteringMode", 0x9207},
    {"LightSource", 0x9208},          {"Flash", 0x9209},
    {"FocalLength", 0x920A},          {"SubSecTime", 0x9290},
    {"SubSecTimeOriginal", 0x9291},   {"SubSecTimeDigitized", 0x9292},
    {"ColorSpace", 0xA001},           {"PixelXDimension", 0xA002},
    {"PixelYDimension", 0xA003},      {"FocalPlaneXResolution", 0xA20E},
    {"FocalPlaneYResolution", 0xA20F}, {"FocalPlaneResolutionUnit", 0xA210},
    {"ExposureIndex", 0xA215},        {"SensingMethod", 0xA217},
    {"FileSource", 0xA300},           {"SceneType", 0xA301},
    {"CustomRendered", 0xA401},       {"ExposureMode", 0xA402},
    {"WhiteBalance", 0xA403},         {"DigitalZoomRatio", 0xA404},
    {"FocalLengthIn35mmFilm", 0xA405}, {"SceneCaptureType", 0xA406},
    {"GainControl", 0xA407},          {"Contrast", 0xA408},
    {"Saturation", 0xA409},           {"Sharpness", 0xA40A},
    {"LensMake", 0xA433},             {"LensModel", 0xA434},
    {"LensSerialNumber", 0xA435},     {"CameraOwnerName", 0xA430},
    {"BodySerialNumber", 0xA431},     {"LensSpecification", 0xA432},
    {"SubjectDistanceRange", 0xA40C}, {"ImageUniqueID", 0xA420},
    {"Orientation", 0x0112},          {"XResolution", 0x011A},
    {"YResolution", 0x011B},          {"ResolutionUnit", 0x0128},
    {"YCbCrPositioning", 0x0213},     {"FlashpixVersion", 0xA000},
    {"ComponentsConfiguration", 0x9101}, {"CompressedBitsPerPixel", 0x9102},
    {"SensitivityType", 0x8830},      {"RecommendedExposureIndex", 0x8832},
    {"OffsetTime", 0x9010},           {"OffsetTimeOriginal", 0x9011},
    {"OffsetTimeDigitized", 0x9012},  {"SubjectArea", 0x9214},
    {"Rating", 0x4746},               {"RatingPercent", 0x4749},
};

// The fallback is returned whenever parsing fails; for example "1/250" gives 0.004, while "" gives
// absent.
double NumberOr(const QString& text, double absent) {
  double v = 0;
  return ParseExifNumber(text, v) ? v : absent;
}

// The range test comes before the cast because converting an out-of-range double to int is
// undefined. Fractions are truncated toward zero, so "2.7" gives 2.
int IntOr(const QString& text, int absent) {
  double v = 0;
  if (!ParseExifNumber(text, v) || v < INT32_MIN || v > INT32_MAX) return absent;
  return static_cast<int>(v);
}

}  // namespace

// An index outside the list gets a static entry with an empty name and tag 0, so callers always
// receive a valid reference.
const TExifFieldInfo& ExifFieldInfo(int field) {
  static const TExifFieldInfo none{"", 0};
  return field >= 0 && field < EXIF_FIELD_COUNT ? kFields[field] : none;
}

// Linear scan over all EXIF_FIELD_COUNT entries; the first index carrying the tag wins.
int ExifFieldByTag(quint16 tag) {
  for (int i = 0; i < EXIF_FIELD_COUNT; ++i)
    if (kFields[i].Tag == tag) return i;
  return -1;
}

// Examples: " 100 200 " gives 100, "1/250" gives 0.004, and "5/0" or "/4" give false because a
// side fails to parse or the denominator is zero.
bool ParseExifNumber(const QString& text, double& value) {
  const QString first = text.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
  if (first.isEmpty()) return false;
  bool ok = false;
  const qsizetype slash = first.indexOf(QLatin1Char('/'));
  if (slash < 0) {
    value = first.toDouble(&ok);
    return ok;
  }
  bool okDen = false;
  const double num = first.left(slash).toDouble(&ok);
  const double den = first.mid(slash + 1).toDouble(&okDen);
  if (!ok || !okDen || den == 0) return false;
  value = num / den;
  return true;
}

// An index outside the list reads as a null QString instead of touching the array.
QString TImageParams::EXIF_Field(int field) const {
  return field >= 0 && field < EXIF_FIELD_COUNT ? EXIF_Fields[field] : QString();
}

// An index outside the list is ignored without any signal.
void TImageParams::SetEXIF_Field(int field, const QString& text) {
  if (field >= 0 && field < EXIF_FIELD_COUNT) EXIF_Fields[field] = text;
}

// The getters index EXIF_Fields directly, since their enum constants are always within the array.
double TImageParams::EXIF_ExposureTime() const {
  return NumberOr(EXIF_Fields[efExposureTime], 0);
}
double TImageParams::EXIF_FNumber() const { return NumberOr(EXIF_Fields[efFNumber], 0); }
int TImageParams::EXIF_ISOSpeed() const { return IntOr(EXIF_Fields[efISOSpeedRatings], 0); }
// -1000 marks absence here because 0 is a valid exposure bias.
double TImageParams::EXIF_ExposureBiasValue() const {
  return NumberOr(EXIF_Fields[efExposureBiasValue], -1000);
}
int TImageParams::EXIF_ExposureMode() const { return IntOr(EXIF_Fields[efExposureMode], -1); }
int TImageParams::EXIF_MeteringMode() const { return IntOr(EXIF_Fields[efMeteringMode], -1); }
int TImageParams::EXIF_Flash() const { return IntOr(EXIF_Fields[efFlash], -1); }
int TImageParams::EXIF_WhiteBalance() const { return IntOr(EXIF_Fields[efWhiteBalance], -1); }
double TImageParams::EXIF_FocalLength() const { return NumberOr(EXIF_Fields[efFocalLength], 0); }
int TImageParams::EXIF_ColorSpace() const { return IntOr(EXIF_Fields[efColorSpace], -1); }
int TImageParams::EXIF_Rating() const { return IntOr(EXIF_Fields[efRating], -1); }

// Anything outside 1..8, or unparsable, reads as 1, the value that leaves the picture unturned.
int TImageParams::EXIF_Orientation() const {
  const int o = IntOr(EXIF_Fields[efOrientation], 1);
  return o >= 1 && o <= 8 ? o : 1;
}

// No range check is made here; a stored 0 or 9 reads back as 1 through EXIF_Orientation.
void TImageParams::SetEXIF_Orientation(int orientation) {
  EXIF_Fields[efOrientation] = QString::number(orientation);
}

double TImageParams::EXIF_DateTime() const {
  return ExifDateTimeToDateTime(EXIF_Fields[efDateTime]);
}
