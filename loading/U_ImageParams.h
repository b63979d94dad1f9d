#pragma once
// The decoder's parameter set: what a picture file says about itself without its pixels.
// It is a plain value: copying it is the deep copy the loader publishes with each picture.
//
// EXIF is kept as one text per field of a fixed list (the metadata editor and the CR3 merge
// address fields by number); the typed getters read those texts, so the two never disagree.

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>

// File types; the numbers are the ones other parts of the program store and compare.
enum TIOFileType : int {
  ioUnknown = 0,
  ioTIFF = 1,
  ioGIF = 2,
  ioJPEG = 3,
  ioBMP = 5,
  ioPNG = 8,
  ioTGA = 11,
  ioJP2 = 13,
  ioJ2K = 14,
  ioRAW = 20,
  ioPSD = 24,
  ioWEBP = 39,
};

// The EXIF text-field list. The numbers of the first ten and of 48..52 are fixed because
// the metadata editor refers to them.
enum TExifField : int {
  efImageDescription = 0,
  efUserComment = 1,
  efMake = 2,
  efModel = 3,
  efArtist = 4,
  efCopyright = 5,
  efSoftware = 6,
  efDateTime = 7,
  efDateTimeOriginal = 8,
  efDateTimeDigitized = 9,
  efExposureTime = 10,
  efFNumber = 11,
  efExposureProgram = 12,
  efISOSpeedRatings = 13,
  efExifVersion = 14,
  efShutterSpeedValue = 15,
  efApertureValue = 16,
  efBrightnessValue = 17,
  efExposureBiasValue = 18,
  efMaxApertureValue = 19,
  efSubjectDistance = 20,
  efMeteringMode = 21,
  efLightSource = 22,
  efFlash = 23,
  efFocalLength = 24,
  efSubSecTime = 25,
  efSubSecTimeOriginal = 26,
  efSubSecTimeDigitized = 27,
  efColorSpace = 28,
  efPixelXDimension = 29,
  efPixelYDimension = 30,
  efFocalPlaneXResolution = 31,
  efFocalPlaneYResolution = 32,
  efFocalPlaneResolutionUnit = 33,
  efExposureIndex = 34,
  efSensingMethod = 35,
  efFileSource = 36,
  efSceneType = 37,
  efCustomRendered = 38,
  efExposureMode = 39,
  efWhiteBalance = 40,
  efDigitalZoomRatio = 41,
  efFocalLengthIn35mmFilm = 42,
  efSceneCaptureType = 43,
  efGainControl = 44,
  efContrast = 45,
  efSaturation = 46,
  efSharpness = 47,
  efLensMake = 48,
  efLensModel = 49,
  efLensSerialNumber = 50,
  efCameraOwnerName = 51,
  efBodySerialNumber = 52,
  efLensSpecification = 53,
  efSubjectDistanceRange = 54,
  efImageUniqueID = 55,
  efOrientation = 56,
  efXResolution = 57,
  efYResolution = 58,
  efResolutionUnit = 59,
  efYCbCrPositioning = 60,
  efFlashpixVersion = 61,
  efComponentsConfiguration = 62,
  efCompressedBitsPerPixel = 63,
  efSensitivityType = 64,
  efRecommendedExposureIndex = 65,
  efOffsetTime = 66,
  efOffsetTimeOriginal = 67,
  efOffsetTimeDigitized = 68,
  efSubjectArea = 69,
  efRating = 70,
  efRatingPercent = 71,
  EXIF_FIELD_COUNT = 72
};

// Name and TIFF tag number of a field of the list.
struct TExifFieldInfo {
  const char* Name;  // "ExposureTime"
  quint16 Tag;       // 0x829A
};
const TExifFieldInfo& ExifFieldInfo(int field);
int ExifFieldByTag(quint16 tag);  // -1 when the tag is not on the list

struct TIptcRecord {
  int Record = 2;  // 2 = application record
  int DataSet = 0;  // 55 date created, 60 time created, ...
  QByteArray Value;
  bool operator==(const TIptcRecord&) const = default;
};

struct TImageParams {
  // Size of the picture the decoder produces (after a decode: the decoded size).
  int Width = 0;
  int Height = 0;
  // Size stored in the file; for RAW files the sensor's visible area.
  int OriginalWidth = 0;
  int OriginalHeight = 0;
  TIOFileType FileType = ioUnknown;

  bool EXIF_HasEXIFData = false;
  std::array<QString, EXIF_FIELD_COUNT> EXIF_Fields{};

  bool GPS_HasData = false;
  double GPS_Latitude = 0;   // degrees, south negative
  double GPS_Longitude = 0;  // degrees, west negative

  QByteArray XMP_Info;  // the XMP packet as stored
  QList<TIptcRecord> IPTC;

  void Reset() { *this = TImageParams(); }

  QString EXIF_Field(int field) const;
  void SetEXIF_Field(int field, const QString& text);

  // Typed readings of the texts; "absent" values are the ones the summary lines test for.
  double EXIF_ExposureTime() const;      // seconds; 0 when absent
  double EXIF_FNumber() const;           // 0 when absent
  int EXIF_ISOSpeed() const;             // first value; 0 when absent
  double EXIF_ExposureBiasValue() const; // -1000 when absent
  int EXIF_ExposureMode() const;         // -1 when absent
  int EXIF_MeteringMode() const;         // -1 when absent
  int EXIF_Flash() const;                // -1 when absent
  int EXIF_WhiteBalance() const;         // -1 when absent
  double EXIF_FocalLength() const;       // 0 when absent
  int EXIF_ColorSpace() const;           // -1 when absent
  int EXIF_Orientation() const;          // 1 when absent or out of range
  void SetEXIF_Orientation(int orientation);
  int EXIF_Rating() const;               // -1 when absent
  // EXIF DateTime as days since 1899-12-30 with the time as fraction; 0 when absent.
  double EXIF_DateTime() const;

  bool operator==(const TImageParams&) const = default;
};

// Reads an EXIF rational or number as Exiv2 prints it ("1/250", "5.6", "100 200"): the
// first value. False when the text holds no number or a zero denominator.
bool ParseExifNumber(const QString& text, double& value);
