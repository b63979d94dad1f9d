// What an uploaded picture tells about itself, as exiftool and exiv2 read it: the capture
// date, the creator and the copyright wherever the original keeps them, the location only
// when the user allows it, and nothing else of the original.

#include "loading/U_UploadMetadata.h"
#include "loading/U_UploadPicture.h"

#include "support/ImageFiles.h"
#include "support/MetadataProof.h"
#include "support/TestFiles.h"

#include <QJsonValue>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A camera JPEG with everything a camera and a photo program put into one: credits and
// dates, the camera's identity, a maker note, a location, a thumbnail, a turned
// orientation, an XMP packet and an IPTC block of their own.
QByteArray CameraJpeg() {
  using B = TTiffBuilder;
  const QByteArray tiff =
      B().Ascii(B::Ifd0, 0x010F, "NIKON CORPORATION")
          .Ascii(B::Ifd0, 0x0110, "NIKON D850")
          .Short(B::Ifd0, 0x0112, 6)
          .Ascii(B::Ifd0, 0x0131, "Ver.1.10")
          .Ascii(B::Ifd0, 0x0132, "2024:05:20 09:00:00")
          .Ascii(B::Ifd0, 0x013B, "Ann Example")
          .Ascii(B::Ifd0, 0x8298, "(c) 2024 Ann Example")
          .Ascii(B::ExifIfd, 0x9003, "2024:05:17 18:42:07")
          .Ascii(B::ExifIfd, 0x9011, "+02:00")
          .Ascii(B::ExifIfd, 0x9291, "25")
          .Undefined(B::ExifIfd, 0x927C, QByteArray("Nikon\0\x02\x11\0\0MM\0\x2A\0\0\0\x08\0\0", 20))
          .Ascii(B::ExifIfd, 0xA430, "Ann Example")
          .Ascii(B::ExifIfd, 0xA431, "3004217")
          .Ascii(B::ExifIfd, 0xA434, "NIKKOR Z 50mm f/1.8 S")
          .Short(B::ExifIfd, 0xA001, 1)
          .Ascii(B::GpsIfd, 0x0001, "N")
          .Rationals(B::GpsIfd, 0x0002, {{48, 1}, {51, 1}, {2411, 100}})
          .Ascii(B::GpsIfd, 0x0003, "E")
          .Rationals(B::GpsIfd, 0x0004, {{2, 1}, {17, 1}, {4000, 100}})
          .Rational(B::GpsIfd, 0x0006, 35, 1)
          .Thumbnail(EncodeJpeg(GradientPattern(160, 120), 80))
          .Build();
  // The packet's own creator, rating, orientation and city are original XMP; only a creator and
  // rights rebuilt for the upload may appear, so Rating and XMP-tiff:Orientation must be gone
  // afterwards.
  const QByteArray packet = XmpPacket(
      "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmp:Rating=\"5\""
      " tiff:Orientation=\"6\" photoshop:City=\"Paris\">"
      "<dc:creator><rdf:Seq><rdf:li>Ann Example</rdf:li></rdf:Seq></dc:creator>"
      "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Our street</rdf:li></rdf:Alt></dc:description>"
      "</rdf:Description>");
  // The IPTC block gives IPTC:City and Photoshop:IPTCDigest in the original, both of which must be
  // absent from the upload.
  const QByteArray iptc = IptcDataSet(2, 80, "Ann Example") + IptcDataSet(2, 90, "Paris") +
                          IptcDataSet(2, 101, "France");
  // A 1600 by 1200 frame turned by orientation 6 stands 1200 by 1600, and two thirds of that is
  // 800 by 1066.67, which is the 800 by 1067 the first test asserts.
  return JpegWithIptcAndXmp(WithExif(EncodeJpeg(GradientPattern(1600, 1200), 90), tiff), iptc, packet, true);
}

// What exiftool reads from the file beyond the file's own facts and its JPEG structure.
TExifToolValues Metadata(const QString& path) {
  // QList::value(0) yields an empty map when exiftool reports no file, so a failed read shows up
  // as missing keys rather than a crash.
  TExifToolValues values = ExifToolValues({path}).value(0);
  for (auto it = values.begin(); it != values.end();) {
    // The group is the text before the first colon, so "File:ColorComponents" gives "File"; a key
    // without a colon, such as "SourceFile", is its own group.
    const QString group = it.key().section(':', 0, 0);
    const bool file = QStringList{"SourceFile", "ExifTool", "System", "File", "JFIF", "Composite"}.contains(group);
    // Erasing returns the following element, so the iterator is advanced by hand only when nothing
    // was erased; advancing after an erase would skip an entry.
    it = file ? values.erase(it) : std::next(it);
  }
  return values;
}

// Prints exiftool's validation result as bare values; the tests expect "OK" for a clean file. If
// exiftool cannot be started or times out, the output is empty and the comparison fails rather
// than passes.
QString Validate(const QString& path) {
  QProcess p;
  p.start(QStandardPaths::findExecutable("exiftool"), {"-validate", "-warning", "-a", "-s3", path});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// With -n exiftool prints the number rather than its formatted text, so a Composite GPS value
// comes back as signed decimal degrees; empty output converts to 0.
double Number(const QString& path, const char* tag) {
  QProcess p;
  p.start(QStandardPaths::findExecutable("exiftool"), {"-n", "-s3", QString("-%1").arg(tag), path});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble();
}

// The same original is uploaded twice, by default and with the location allowed, and each time the
// tag set must equal the expected one exactly, so any leftover tag fails.
TEST(UploadMetadata, TheCreditsAndTheCaptureDateGoUpAndNothingElseOfTheOriginal) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool not installed";
  QTemporaryDir dir;
  const QString original = WriteFile(dir, "DSC_0001.JPG", CameraJpeg());
  const TExifToolValues before = Metadata(original);
  // Without these the test could pass on an original that never held what must be dropped.
  for (const char* key : {"ExifIFD:SerialNumber", "ExifIFD:OwnerName", "ExifIFD:LensModel", "IFD0:Model",
                          "GPS:GPSAltitude", "IFD1:ThumbnailImage", "XMP-xmp:Rating", "XMP-tiff:Orientation",
                          "IPTC:City", "Photoshop:IPTCDigest"})
    ASSERT_TRUE(before.contains(key)) << key << " is in the original, to stay home";

  // Orientation reads normal because the pixels themselves are turned upright; the Exif image size
  // matches the asserted upload size. A value of "*" only demands the key; its content is not
  // compared.
  const QMap<QString, QString> common = {
      {"IFD0:Orientation", "Horizontal (normal)"},
      {"IFD0:XResolution", "72"},
      {"IFD0:YResolution", "72"},
      {"IFD0:ResolutionUnit", "inches"},
      {"IFD0:YCbCrPositioning", "Centered"},
      {"IFD0:Artist", "Ann Example"},
      {"IFD0:Copyright", "(c) 2024 Ann Example"},
      {"ExifIFD:ExifVersion", "0232"},
      {"ExifIFD:DateTimeOriginal", "2024:05:17 18:42:07"},
      {"ExifIFD:OffsetTimeOriginal", "+02:00"},
      {"ExifIFD:SubSecTimeOriginal", "25"},
      {"ExifIFD:ComponentsConfiguration", "Y, Cb, Cr, -"},
      {"ExifIFD:FlashpixVersion", "0100"},
      {"ExifIFD:ColorSpace", "sRGB"},
      {"ExifIFD:ExifImageWidth", "800"},
      {"ExifIFD:ExifImageHeight", "1067"},
      {"XMP-x:XMPToolkit", "*"},
      {"XMP-dc:Creator", "Ann Example"},
      {"XMP-dc:Rights", "(c) 2024 Ann Example"},
  };
  // Added on top of the common tags when the location is allowed; there is no altitude even though
  // the original has one.
  const QMap<QString, QString> location = {
      {"GPS:GPSVersionID", "2.3.0.0"},
      {"GPS:GPSLatitudeRef", "North"},
      {"GPS:GPSLatitude", "48 deg 51' 24.11\""},
      {"GPS:GPSLongitudeRef", "East"},
      {"GPS:GPSLongitude", "2 deg 17' 40.00\""},
  };
  for (const bool withGps : {false, true}) {
    SCOPED_TRACE(withGps ? "location allowed" : "by default");
    TUploadSize settings;
    if (withGps) settings.UploadGpsLocation = true;
    const TUploadPicture upload = MakeUploadPicture(original, settings, 92);
    ASSERT_TRUE(upload.Ok()) << upload.Error.toStdString();
    ASSERT_EQ(upload.Size, QSize(800, 1067));
    const QString sent = WriteFile(dir, withGps ? "with.jpg" : "without.jpg", upload.Jpeg);

    QMap<QString, QString> expected = common;
    // QMap::insert of a whole map merges it into the copy of the common tags.
    if (withGps) expected.insert(location);
    const TExifToolValues read = Metadata(sent);
    // QMap keys are sorted, so this compares the two tag sets regardless of write order.
    EXPECT_EQ(read.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it)
      if (it.value() != "*") {
        // exiftool's values are JSON, so numbers such as 72 go through QVariant to compare as
        // text.
        EXPECT_EQ(read.value(it.key()).toVariant().toString(), it.value()) << it.key();
      }

    // A well-formed file for every reader: exiftool finds nothing to warn about, exiv2
    // reads it without a complaint, and the Metadata Working Group's reading agrees.
    EXPECT_EQ(Validate(sent), "OK");
    if (HaveExiv2()) {
      const TExiv2Report exiv2 = Exiv2Report(sent);
      EXPECT_EQ(exiv2.ExitCode, 0);
      EXPECT_EQ(exiv2.Errors, "");
    }
    const QMap<QString, QJsonValue> mwg = MwgValues(sent);
    EXPECT_EQ(mwg.value("Creator").toString(), "Ann Example");
    EXPECT_EQ(mwg.value("Copyright").toString(), "(c) 2024 Ann Example");
    // The Metadata Working Group date joins the capture date, the sub-second "25" and the offset:
    // "18:42:07" becomes "18:42:07.25+02:00".
    EXPECT_EQ(mwg.value("DateTimeOriginal").toString(), "2024:05:17 18:42:07.25+02:00");
  }
}

// A picture's metadata as the decoder reads it, for the choice of the values.
struct TSource {
  // These fields are set into TImageParams as EXIF fields; the sidecar is handed to
  // UploadMetadataOf separately.
  QString Artist, Copyright, DateTimeOriginal, OffsetTimeOriginal;
  QByteArray Xmp, Sidecar;
  QList<TIptcRecord> Iptc;
};

QByteArray Description(const QByteArray& body) {
  return XmpPacket("<rdf:Description rdf:about=\"\">" + body + "</rdf:Description>");
}
// An ordered rdf:Seq, so the order of several creators is kept.
QByteArray Creators(const QList<QByteArray>& names) {
  QByteArray items;
  for (const QByteArray& n : names) items += "<rdf:li>" + n + "</rdf:li>";
  return "<dc:creator><rdf:Seq>" + items + "</rdf:Seq></dc:creator>";
}
// Takes raw rdf:li items so a case can give several languages.
QByteArray Rights(const QByteArray& alt) { return "<dc:rights><rdf:Alt>" + alt + "</rdf:Alt></dc:rights>"; }

TEST(UploadMetadata, TheValuesAreTakenWherePhotoProgramsKeepThemExifFirst) {
  const struct {
    const char* Name;
    TSource Source;
    QStringList Creators;
    QString Copyright, Date, Offset;
  } cases[] = {
      {"EXIF before XMP and IPTC",
       {"Ann", "(c) Ann", "2024:05:17 18:42:07", "+02:00", Description(Creators({"Bob"}) + Rights("<rdf:li xml:lang=\"x-default\">(c) Bob</rdf:li>")),
        {}, {{2, 80, "Cy"}, {2, 116, "(c) Cy"}}},
       {"Ann"}, "(c) Ann", "2024:05:17 18:42:07", "+02:00"},
      {"XMP keeps several creators and the default language of the notice",
       {"", "", "", "", Description(Creators({"Bob", "Dee"}) + Rights("<rdf:li xml:lang=\"de\">(c) Bob DE</rdf:li><rdf:li xml:lang=\"x-default\">(c) Bob</rdf:li>")),
        {}, {{2, 80, "Cy"}}},
       {"Bob", "Dee"}, "(c) Bob", "", ""},
      // Cameras fill their unset fields with blanks.
      {"a blank EXIF field is no value",
       {"    ", " ", "    :  :     :  :  ", "", Description(Creators({"Bob"})), {}, {}},
       {"Bob"}, "", "", ""},
      {"the sidecar after the file's own XMP",
       {"", "", "", "", Description(Creators({"Bob"})), Description(Creators({"Eve"}) + Rights("<rdf:li xml:lang=\"x-default\">(c) Eve</rdf:li>")), {}},
       {"Bob"}, "(c) Eve", "", ""},
      // Latin-1, as IPTC blocks without a character-set declaration hold it.
      {"IPTC last, in its character set",
       {"", "", "", "", {}, {}, {{2, 80, "Zo\xEB"}, {2, 80, "Jo"}, {2, 116, "\xA9 2024 Zo\xEB"}}},
       {QString::fromUtf8("Zoë"), "Jo"}, QString::fromUtf8("© 2024 Zoë"), "", ""},
      {"an XMP capture date with its zone",
       {"", "", "0000:00:00 00:00:00", "", Description("<photoshop:DateCreated>2007-04-19T11:03:15-06:00</photoshop:DateCreated>"), {}, {}},
       {}, "", "2007:04:19 11:03:15", "-06:00"},
      {"an XMP date in UTC without seconds",
       {"", "", "", "", Description("<exif:DateTimeOriginal>2021-03-04T05:06Z</exif:DateTimeOriginal>"), {}, {}},
       {}, "", "2021:03:04 05:06:00", "+00:00"},
      // A day without its time of day is no capture time.
      {"a date alone passes to IPTC's date and time",
       {"", "", "", "", Description("<photoshop:DateCreated>2007-04-19</photoshop:DateCreated>"), {},
        {{2, 55, "20070419"}, {2, 60, "110315-0600"}}},
       {}, "", "2007:04:19 11:03:15", "-06:00"},
      {"nothing at all", {}, {}, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TImageParams params;
    params.SetEXIF_Field(efArtist, c.Source.Artist);
    params.SetEXIF_Field(efCopyright, c.Source.Copyright);
    params.SetEXIF_Field(efDateTimeOriginal, c.Source.DateTimeOriginal);
    params.SetEXIF_Field(efOffsetTimeOriginal, c.Source.OffsetTimeOriginal);
    params.XMP_Info = c.Source.Xmp;
    params.IPTC = c.Source.Iptc;
    // The results are compared field by field, so one wrong source shows which field picked it.
    const TUploadMetadata m = UploadMetadataOf(params, c.Source.Sidecar);
    EXPECT_EQ(m.Creators, c.Creators);
    EXPECT_EQ(m.Copyright, c.Copyright);
    EXPECT_EQ(m.DateTimeOriginal, c.Date);
    EXPECT_EQ(m.OffsetTimeOriginal, c.Offset);
  }
}

// The Artist tag joins several creators with "; " while XMP keeps them as a list; the
// 100000-character notice is expected back as its first 2000 characters.
TEST(UploadMetadata, NamesInAnyScriptAndOversizedNoticesReachReadersIntact) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool not installed";
  QTemporaryDir dir;
  TUploadMetadata m;
  m.Creators = {QString::fromUtf8("Zoë Åström"), QString::fromUtf8("李 <Studio> & Co")};
  m.Copyright = QString(100000, QChar(u'©'));  // far beyond what one segment holds
  QByteArray jpeg = EncodeJpeg(GradientPattern(64, 48));
  // The JPEG is changed in place; the flag is false here and true in the location test, where GPS
  // is expected.
  ASSERT_TRUE(AddUploadMetadata(jpeg, m, {64, 48}, false, {}));
  const QString path = WriteFile(dir, "names.jpg", jpeg);
  const TExifToolValues read = Metadata(path);
  EXPECT_EQ(read.value("IFD0:Artist").toString(), QString::fromUtf8("Zoë Åström; 李 <Studio> & Co"));
  EXPECT_EQ(read.value("XMP-dc:Creator").toVariant().toStringList(),
            (QStringList{QString::fromUtf8("Zoë Åström"), QString::fromUtf8("李 <Studio> & Co")}));
  EXPECT_EQ(read.value("XMP-dc:Rights").toString(), QString(2000, QChar(u'©')));
  EXPECT_EQ(Validate(path), "OK");
}

// Valid points cover every sign of latitude and longitude, a longitude just below zero whose sign
// must survive, and values near the pole and the date line; a latitude of 95 and a NaN must leave
// no GPS block at all.
TEST(UploadMetadata, TheLocationIsExactOnEverySideOfTheWorldAndOnlyWhenItIsOne) {
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool not installed";
  QTemporaryDir dir;
  const struct {
    double Latitude, Longitude;
    bool Written;
  } cases[] = {
      {48.856614, 2.3522219, true},      {-33.8567844, 151.213108, true}, {-22.951916, -43.2104872, true},
      {64.1265206, -21.8174393, true},   {10.99999999999, -0.0000001, true}, {89.9999999, -179.9999999, true},
      {95.0, 10.0, false},               {std::nan(""), 10.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString("%1 %2").arg(c.Latitude, 0, 'f', 8).arg(c.Longitude, 0, 'f', 8).toStdString());
    TUploadMetadata m;
    m.HasGps = true;
    m.Latitude = c.Latitude;
    m.Longitude = c.Longitude;
    QByteArray jpeg = EncodeJpeg(GradientPattern(64, 48));
    ASSERT_TRUE(AddUploadMetadata(jpeg, m, {64, 48}, true, {}));
    const QString path = WriteFile(dir, "where.jpg", jpeg);
    if (!c.Written) {
      EXPECT_FALSE(Metadata(path).contains("GPS:GPSVersionID"));
      continue;
    }
    // A hundred-thousandth of a second of arc: well below a metre.
    EXPECT_NEAR(Number(path, "Composite:GPSLatitude"), c.Latitude, 1e-8);
    // The composite value applies the reference letter, so a western longitude reads back
    // negative.
    EXPECT_NEAR(Number(path, "Composite:GPSLongitude"), c.Longitude, 1e-8);
  }
}

TEST(UploadMetadata, CameraFilesGiveTheirOwnCredits) {
  // The fixture files lie outside the build, so their absence skips rather than fails.
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  if (!HaveExifTool()) GTEST_SKIP() << "exiftool not installed";
  QTemporaryDir dir;
  const struct {
    const char* Fixture;
    QString Creator, Copyright, DateTimeOriginal;
  } cases[] = {
      {"jpeg/exiv2-bug937.jpg", "Corbis", QString::fromUtf8("© Corbis.  All Rights Reserved."), "2008:03:14 13:59:26.54"},
      // No EXIF capture date: the XMP one, with its zone.
      {"jpeg/iptc-staff-photographer-example.jpg", "John Doe", QString::fromUtf8("©2010 Big Newspaper, all rights reserved"),
       "2007:04:19 11:03:15-06:00"},
      // Camera, serial number, maker note, thumbnail and location stay home.
      {"jpeg/IMG_5910.jpg", "Patrik", "", "2015:06:11 10:29:26.69"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fixture);
    const TUploadPicture upload = MakeUploadPicture(FixturesDir() + "/" + c.Fixture, {}, 92);
    ASSERT_TRUE(upload.Ok()) << upload.Error.toStdString();
    const QString sent = WriteFile(dir, "sent.jpg", upload.Jpeg);
    const QMap<QString, QJsonValue> mwg = MwgValues(sent);
    EXPECT_EQ(mwg.value("Creator").toString(), c.Creator);
    EXPECT_EQ(mwg.value("Copyright").toString(), c.Copyright);
    EXPECT_EQ(mwg.value("DateTimeOriginal").toString(), c.DateTimeOriginal);
    const TExifToolValues read = Metadata(sent);
    // Only IFD0, Exif, XMP toolkit and Dublin Core tags may remain, so a camera's maker note,
    // thumbnail or GPS block fails here.
    for (const QString& key : read.keys())
      EXPECT_TRUE(key.startsWith("IFD0:") || key.startsWith("ExifIFD:") || key.startsWith("XMP-x:") ||
                  key.startsWith("XMP-dc:"))
          << key;
  }
}

}  // namespace
