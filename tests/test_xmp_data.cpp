/*
 * Tests TXmpData, which reads the two ratings (xmp:Rating and MicrosoftPhoto:Rating) from XMP
 * packets in JPEG APP1 segments and in sidecar files, sets them, and writes the packet back. Small
 * helpers build JPEGs in memory from whole segments, so each expected result can be written as
 * another call to Jpeg. Every test follows the same order: load, then set, then BuildPacket,
 * WriteJpegXmpSegment or UpdateRatings, and read LastError after a failure. Tests that compare
 * with exiftool, run as a separate process, or that read fixture files are skipped when either is
 * missing.
 */
#include "loading/U_XmpData.h"

#include "support/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QMap>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The opening instruction that BuildPacket writes; CompactXml relies on its exact length to cut it
// off.
const QByteArray Header = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
const QByteArray Trailer = "<?xpacket end=\"w\"?>";

// Builds one segment: 0xFF, the marker, a big-endian two-byte length that counts itself but not
// the marker, then the data. For 65 bytes of data the length is 67, written as 0x00 0x43, so data
// must stay under 65534 bytes.
QByteArray Segment(uint8_t marker, const QByteArray& data) {
  const int length = data.size() + 2;
  return QByteArray("\xFF") + char(marker) + char(length >> 8) + char(length & 0xFF) + data;
}

// A JPEG made of the given segments followed by a start of scan and some "image data".
QByteArray Jpeg(const QList<QByteArray>& segments) {
  // Start-of-image marker; every JPEG built here begins with it before the given segments.
  QByteArray jpeg("\xFF\xD8", 2);
  for (const QByteArray& s : segments) jpeg += s;
  // A start-of-scan segment with ten bytes of header, then entropy-coded bytes holding a stuffed
  // 0xFF 0x00 and the end-of-image marker. This lets tests check that nothing after the scan is
  // taken for a segment.
  return jpeg + Segment(0xDA, QByteArray(10, '\x01')) + QByteArray("\x12\x34\xFF\x00\x56\xFF\xD9", 7);
}

// An APP1 segment whose data is the value XmpSignature returns followed by the packet, which is
// the form the loader looks for.
QByteArray XmpSegment(const QByteArray& packet) {
  return Segment(0xE1, XmpSignature().toByteArray() + packet);
}

// The JFIF APP0 segment: 14 bytes of data, so its length field reads 16.
const QByteArray App0 = Segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
// An APP1 segment that begins with Exif; SegmentPlacement expects a new XMP segment to go right
// after it.
const QByteArray Exif = Segment(0xE1, QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\0", 16));
// A quantization-table segment of filler bytes. Without Exif, a new XMP segment is placed before
// it.
const QByteArray Dqt = Segment(0xDB, QByteArray(65, '\x02'));

// Empty when the tool is not on the search path; tests check this and skip.
QString ToolPath(const char* name) { return QStandardPaths::findExecutable(name); }

// exiftool's reading of one tag, or an empty string.
QString ExifTool(const QString& file, const QString& tag) {
  QProcess p;
  // -s3 prints bare values, and -a prints every copy of a tag, each on its own line; test 334
  // relies on this to split duplicates.
  p.start(ToolPath("exiftool"), {"-a", "-s3", "-" + tag, file});
  // Waits at most 20 seconds; whatever output has arrived by then is returned.
  p.waitForFinished(20000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Wraps an rdf:Description in xmpmeta and RDF with no xpacket wrapper and loads it from a JPEG. A
// failed load is recorded, but the object is still returned.
TXmpData Packet(const QByteArray& description) {
  TXmpData xmp;
  const QByteArray packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
                            description + "</rdf:RDF></x:xmpmeta>";
  EXPECT_TRUE(xmp.LoadXmpFromJpgStream(Jpeg({XmpSegment(packet), Dqt})));
  return xmp;
}

// BuildPacket(0) leaves no room for padding, so removing the header, the trailer and the CRLF
// after or before each leaves only the XML.
QByteArray CompactXml(const TXmpData& xmp) {
  QByteArray p = xmp.BuildPacket(0);
  // The 2 is the "\r\n" that follows the header.
  p.remove(0, Header.size() + 2);
  p.chop(Trailer.size() + 2);
  return p;
}

TEST(XmpData, NewPacketLayoutAndPadding) {
  TXmpData xmp;
  xmp.Clear();
  // Clear gives an empty packet, so both setters must create the rdf:Description and declare both
  // namespaces themselves.
  xmp.SetXmpRating(3);
  xmp.SetMSPhotoRating(50);
  // The expected XML: x:xmptk taken from XmpToolkitName, then one Description with the xmp
  // namespace declared before the MicrosoftPhoto namespace.
  const QByteArray xml =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"" + TXmpData::XmpToolkitName().toUtf8() +
      "\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0/\"><xmp:Rating>3</xmp:Rating>"
      "<MicrosoftPhoto:Rating>50</MicrosoftPhoto:Rating></rdf:Description></rdf:RDF></x:xmpmeta>";
  QByteArray padding;
  // With room 65502 the padding is 20 lines, each of 100 spaces ending in \n, then 28 spaces: 2020
  // + 28 = 2048 bytes, placed between the XML and the CRLF before the trailer.
  for (int i = 0; i < 20; ++i) padding += QByteArray(100, ' ') + '\n';
  padding += QByteArray(28, ' ');
  EXPECT_EQ(xmp.BuildPacket(65502), Header + "\r\n" + xml + padding + "\r\n" + Trailer);
  // Without room there is no padding at all.
  EXPECT_EQ(xmp.BuildPacket(10), Header + "\r\n" + xml + "\r\n" + Trailer);

  const QByteArray sidecar = xmp.SidecarText().value_or("");
  EXPECT_FALSE(sidecar.startsWith("<?xml"));
  EXPECT_TRUE(sidecar.contains("\r\n\t<rdf:RDF"));
  EXPECT_TRUE(sidecar.contains("\r\n\t\t\t<xmp:Rating>3</xmp:Rating>\r\n"));
  EXPECT_FALSE(sidecar.contains("\n\n"));
  EXPECT_EQ(sidecar.count("\n"), sidecar.count("\r\n"));
}

TEST(XmpData, RatingsInAttributeAndElementForm) {
  // An attribute is updated in place; no element is added.
  TXmpData attr = Packet("<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"2\"/>");
  // The attribute form is read. The absent photo rating reads as -2.
  EXPECT_EQ(attr.XmpRating(), 2);
  EXPECT_EQ(attr.MSPhotoRating(), -2);
  attr.SetXmpRating(4);
  // CompactXml builds the packet again on each call; BuildPacket does not change the object.
  EXPECT_TRUE(CompactXml(attr).contains("xmp:Rating=\"4\""));
  EXPECT_FALSE(CompactXml(attr).contains("<xmp:Rating>"));

  // The older photo namespace: its element is updated, and none is added in the current
  // namespace, which other readers would take for a second copy of the same property.
  TXmpData old = Packet("<rdf:Description xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0\"><MicrosoftPhoto:Rating>75</MicrosoftPhoto:Rating></rdf:Description>");
  EXPECT_EQ(old.MSPhotoRating(), 75);
  old.SetMSPhotoRating(25);
  const QByteArray oldXml = CompactXml(old);
  EXPECT_EQ(oldXml.count("<MicrosoftPhoto:Rating>25</MicrosoftPhoto:Rating>"), 1) << oldXml.constData();
  // Two occurrences are the open and close tags of the single rewritten element; no element in the
  // other namespace was added.
  EXPECT_EQ(oldXml.count("MicrosoftPhoto:Rating"), 2);
  EXPECT_EQ(oldXml.count("<rdf:Description"), 1);

  // The xap prefix of older Adobe programs.
  TXmpData xap = Packet("<rdf:Description xmlns:xap=\"http://ns.adobe.com/xap/1.0/\"><xap:Rating>1</xap:Rating></rdf:Description>");
  EXPECT_EQ(xap.XmpRating(), 1);
  xap.SetXmpRating(5);
  EXPECT_TRUE(CompactXml(xap).contains("<xap:Rating>5</xap:Rating>"));
  EXPECT_FALSE(CompactXml(xap).contains("xmp:"));

  // Both namespaces declared, only the photo rating present: xmp:Rating is added as an element.
  TXmpData both = Packet("<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0/\" MicrosoftPhoto:Rating=\"99\"/>");
  // The photo rating is held as an attribute and no xmp:Rating exists, so the xmp rating reads as
  // absent (-2).
  EXPECT_EQ(both.XmpRating(), -2);
  EXPECT_EQ(both.MSPhotoRating(), 99);
  both.SetXmpRating(5);
  both.SetMSPhotoRating(99);
  EXPECT_TRUE(CompactXml(both).contains("<xmp:Rating>5</xmp:Rating>"));
  // A count of one means the attribute form was kept: setting the same value, 99, added no
  // element.
  EXPECT_EQ(CompactXml(both).count("MicrosoftPhoto:Rating"), 1);

  // Texts that are not numbers.
  TXmpData bad = Packet("<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0/\"><xmp:Rating>three</xmp:Rating><MicrosoftPhoto:Rating/></rdf:Description>");
  // Non-numeric text reads as -2 and an empty element as -1, so the two cases stay distinct.
  EXPECT_EQ(bad.XmpRating(), -2);
  EXPECT_EQ(bad.MSPhotoRating(), -1);
}

TEST(XmpData, NoRdfNodeReadsNothingAndAddsNothing) {
  TXmpData xmp;
  // An xmpmeta with no rdf:RDF inside it.
  const QByteArray packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><other/></x:xmpmeta>";
  ASSERT_TRUE(xmp.LoadXmpFromJpgStream(Jpeg({XmpSegment(packet), Dqt})));
  EXPECT_EQ(xmp.XmpRating(), -2);
  xmp.SetXmpRating(3);
  // The rebuilt XML equals the input byte for byte: setting a rating adds no element and no
  // x:xmptk.
  EXPECT_EQ(CompactXml(xmp), packet);
}

TEST(XmpData, SegmentPlacement) {
  TXmpData xmp;
  xmp.Clear();
  xmp.SetXmpRating(1);
  // The segment WriteJpegXmpSegment is expected to write is the packet built with the same 65502
  // bytes of room.
  const QByteArray newSegment = XmpSegment(xmp.BuildPacket(65502));

  QByteArray afterExif = Jpeg({App0, Exif, Dqt});
  // With an Exif APP1 present, the XMP segment goes right after it.
  ASSERT_TRUE(xmp.WriteJpegXmpSegment(afterExif));
  EXPECT_EQ(afterExif, Jpeg({App0, Exif, newSegment, Dqt}));

  QByteArray beforeDqt = Jpeg({App0, Dqt});
  // Without Exif, it goes before the quantization table.
  ASSERT_TRUE(xmp.WriteJpegXmpSegment(beforeDqt));
  EXPECT_EQ(beforeDqt, Jpeg({App0, newSegment, Dqt}));

  QByteArray replaced = Jpeg({App0, Exif, XmpSegment("<old/>"), Dqt});
  // An existing XMP segment is replaced in its own place.
  ASSERT_TRUE(xmp.WriteJpegXmpSegment(replaced));
  EXPECT_EQ(replaced, Jpeg({App0, Exif, newSegment, Dqt}));

  QByteArray nowhere = Jpeg({App0});
  const QByteArray before = nowhere;
  // With neither Exif nor a quantization table there is no place for it: false, and the buffer is
  // left unchanged.
  EXPECT_FALSE(xmp.WriteJpegXmpSegment(nowhere));
  EXPECT_EQ(nowhere, before);

  // A segment that claims to run past the end of the file.
  QByteArray truncated = QByteArray("\xFF\xD8", 2) + Exif.left(10);
  // The Exif length claims more bytes than the ten that remain, so the walk stops and writing
  // fails.
  EXPECT_FALSE(xmp.WriteJpegXmpSegment(truncated));
}

TEST(XmpData, FindJpegSegmentStopsOnBadData) {
  // Dqt.mid(1) drops the segment's own 0xFF, so bytes 2 to 4 are fill 0xFF bytes and byte 5 is the
  // 0xDB marker.
  const QByteArray fill = QByteArray("\xFF\xD8\xFF\xFF\xFF", 5) + Dqt.mid(1);
  EXPECT_TRUE(FindJpegSegment(fill, 0xDB).Found);
  // LengthOffset is the offset of the length field, right after the marker byte: 5 + 1 = 6.
  EXPECT_EQ(FindJpegSegment(fill, 0xDB).LengthOffset, 6);
  const QByteArray cases[] = {
      QByteArray(),
      QByteArray("\xFF\xD9", 2),                              // not a JPEG
      QByteArray("\xFF\xD8\xFF\xE1\x00\x01", 6),              // length below 2
      QByteArray("\xFF\xD8\xFF\xE0\x00", 5),                  // ends in the length
      QByteArray("\xFF\xD8\x00\xFF\xDB\x00\x02", 7),          // no marker where one belongs
      QByteArray("\xFF\xD8\xFF\xDA\x00\x02\xFF\xDB\x00\x02", 10),  // after the start of scan
      QByteArray("\xFF\xD8\xFF\xFF\xFF", 5),                  // fill to the end
  };
  // Each malformed input must end the search without a match rather than read past the data; the
  // hex dump names the failing case.
  for (const QByteArray& c : cases) EXPECT_FALSE(FindJpegSegment(c, 0xDB).Found) << c.toHex().constData();
  // Markers without a length are passed over.
  EXPECT_TRUE(FindJpegSegment(QByteArray("\xFF\xD8\xFF\xD0\xFF\x01", 6) + Dqt, 0xDB).Found);
}

TEST(XmpData, ParsingRemovesPacketWrappersAndKeepsText) {
  // Multi-byte UTF-8 text that must come through parsing and rebuilding unchanged.
  const QByteArray title = "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F\x65 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC";
  // A complete packet with its own xpacket header, an adobe-xap-filters instruction, newlines and
  // 300 bytes of trailing padding.
  const QByteArray packet = Header + "\n<?adobe-xap-filters esc=\"CR\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
                            title + "</dc:title></rdf:Description></rdf:RDF></x:xmpmeta>\n" + QByteArray(300, ' ') + Trailer;
  TXmpData xmp;
  ASSERT_TRUE(xmp.LoadXmpFromJpgStream(Jpeg({XmpSegment(packet), Dqt})));
  xmp.SetXmpRating(2);
  const QByteArray built = xmp.BuildPacket(65502);
  EXPECT_TRUE(built.contains(title));
  // The old header is replaced by the fresh one, and the adobe-xap-filters instruction is kept on
  // its own CRLF line before xmpmeta.
  EXPECT_TRUE(built.startsWith(Header + "\r\n<?adobe-xap-filters esc=\"CR\"?>\r\n<x:xmpmeta"));
  // Only the new header and trailer remain; the old ones and their padding were removed when
  // reading.
  EXPECT_EQ(built.count("<?xpacket"), 2);

  // An instruction that comes together where another was removed goes too: none is left
  // for the next reading to remove.
  TXmpData joined;
  // Removing the inner xpacket instruction joins "<?xpacket b?>", which must also go. In the same
  // way the adobe-xap pieces join. The expected output keeps only the first adobe-xap instruction
  // met, x.
  ASSERT_TRUE(joined.LoadXmpFromJpgStream(Jpeg({XmpSegment("<?xpa<?xpacket a?>cket b?><?ado<?adobe-xap-x?>be-xap-y?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"), Dqt})));
  EXPECT_EQ(joined.BuildPacket(0), Header + "\r\n<?adobe-xap-x?>\r\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\r\n" + Trailer);
  TXmpData crossed;  // the removal of one kind brings one of the other together
  // Removing the adobe-xap instruction joins "<?xpacket c?>", which is also removed, while
  // adobe-xap-z itself is kept for the output.
  ASSERT_TRUE(crossed.LoadXmpFromJpgStream(Jpeg({XmpSegment("<?xpacke<?adobe-xap-z?>t c?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"), Dqt})));
  EXPECT_EQ(crossed.BuildPacket(0), Header + "\r\n<?adobe-xap-z?>\r\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\r\n" + Trailer);

  // An instruction without its ">" does not hang; the packet does not parse.
  TXmpData broken;
  // The unterminated instruction must not make the scan loop forever; the load reports failure.
  EXPECT_FALSE(broken.LoadXmpFromJpgStream(Jpeg({XmpSegment("<?xpacket begin=\"\" <x:xmpmeta/"), Dqt})));
  // A JPEG with no XMP segment also fails to load, on the same object.
  EXPECT_FALSE(broken.LoadXmpFromJpgStream(Jpeg({App0, Dqt})));
}

TEST(XmpData, SidecarsOfOtherProgramsKeepEveryProperty) {
  const QString fixtures = FixturesDir();
  if (fixtures.isEmpty()) GTEST_SKIP() << "fixtures not present";
  if (ToolPath("exiftool").isEmpty()) GTEST_SKIP() << "exiftool not installed";
  // A rating of -3 marks a fixture whose rating is not compared; the others give what XmpRating
  // must read.
  const struct { const char* file; int rating; } cases[] = {
      {"/xmp/APhotoManager-exmaple.xmp", 2}, {"/xmp/digikam-example.xmp", -3},
      {"/dng/canon_eos_6d.xmp", -2}, {"/jpeg/IMG_5910.xmp", 3}};
  for (const auto& c : cases) {
    QTemporaryDir dir;
    // The picture is never created; only the sidecar of the same base name beside it is read and
    // rewritten.
    const QString picture = dir.filePath("photo.dng");
    const QString sidecar = dir.filePath("photo.xmp");
    ASSERT_TRUE(QFile::copy(fixtures + c.file, sidecar));
    // Copied fixtures can keep read-only permissions; making the copy writable lets UpdateRatings
    // rewrite it.
    QFile::setPermissions(sidecar, QFile::ReadOwner | QFile::WriteOwner);
    QProcess before;
    // Every XMP tag except the two ratings, as JSON with group names and raw numbers. It is
    // compared after the update to show nothing else changed.
    before.start(ToolPath("exiftool"), {"-j", "-G1", "-n", "-XMP:all", "--XMP-xmp:Rating", "--XMP-microsoft:RatingPercent", sidecar});
    before.waitForFinished(20000);
    const QByteArray beforeJson = before.readAllStandardOutput();

    TXmpData xmp;
    ASSERT_TRUE(xmp.LoadXmpFile(sidecar)) << c.file;
    if (c.rating != -3) {
      EXPECT_EQ(xmp.XmpRating(), c.rating) << c.file;
    }
    xmp.SetXmpRating(4);
    xmp.SetMSPhotoRating(75);
    // LastError is printed with the failure to show why the write was refused.
    ASSERT_TRUE(xmp.UpdateRatings(picture, false)) << xmp.LastError().toStdString();

    EXPECT_EQ(ExifTool(sidecar, "XMP-xmp:Rating"), "4") << c.file;
    EXPECT_EQ(ExifTool(sidecar, "XMP-microsoft:RatingPercent"), "75") << c.file;
    QProcess after;
    after.start(ToolPath("exiftool"), {"-j", "-G1", "-n", "-XMP:all", "--XMP-xmp:Rating", "--XMP-microsoft:RatingPercent", sidecar});
    after.waitForFinished(20000);
    // All other properties read exactly as before the ratings were written.
    EXPECT_EQ(after.readAllStandardOutput(), beforeJson) << c.file;
  }
}

TEST(XmpData, RatingAJpegKeepsItsImageDataAndOtherToolsReadIt) {
  if (ToolPath("exiftool").isEmpty()) GTEST_SKIP() << "exiftool not installed";
  QTemporaryDir dir;
  const QString path = dir.filePath("a.JPG");
  QImage img(64, 48, QImage::Format_RGB32);
  img.fill(Qt::darkCyan);
  // A JPEG written by Qt, which holds no XMP segment.
  ASSERT_TRUE(img.save(path, "JPEG", 90));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray original = f.readAll();
  f.close();

  TXmpData xmp;
  // Loading fails because there is no packet, yet the same object can still be given ratings and
  // written.
  EXPECT_FALSE(xmp.LoadXmpFromJpgFile(path));  // no packet yet
  xmp.SetXmpRating(5);
  xmp.SetMSPhotoRating(99);
  ASSERT_TRUE(xmp.UpdateRatings(path, true)) << xmp.LastError().toStdString();
  EXPECT_EQ(ExifTool(path, "XMP-xmp:Rating"), "5");
  EXPECT_EQ(ExifTool(path, "XMP-microsoft:RatingPercent"), "99");

  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray rated = f.readAll();
  f.close();
  // The first 0xFF 0xDA found is the start of scan, because this file has no Exif thumbnail;
  // everything from there on must be unchanged.
  const qsizetype scan = original.indexOf("\xFF\xDA");
  EXPECT_TRUE(rated.endsWith(original.mid(scan)));
  EXPECT_FALSE(QImage(path).isNull());

  TXmpData again;
  ASSERT_TRUE(again.LoadXmpFromJpgFile(path));
  EXPECT_EQ(again.XmpRating(), 5);
  EXPECT_EQ(again.MSPhotoRating(), 99);
}

TEST(XmpData, WriteFailuresLeaveTheFileAlone) {
  QTemporaryDir dir;
  const QByteArray jpeg = Jpeg({App0, Dqt});
  const QString path = WriteFile(dir, "a.jpg", jpeg);
  // Read-only permissions make the write fail; the file must keep its original bytes.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
  TXmpData xmp;
  xmp.SetXmpRating(2);
  EXPECT_FALSE(xmp.UpdateRatings(path, true));
  EXPECT_FALSE(xmp.LastError().isEmpty());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), jpeg);

  // A picture without room for the packet.
  const QString noPlace = WriteFile(dir, "b.jpg", Jpeg({App0}));
  // The file is a JPEG but has neither Exif nor a quantization table, so the generic message is
  // reported.
  EXPECT_FALSE(xmp.UpdateRatings(noPlace, true));
  EXPECT_EQ(xmp.LastError(), "Error updating XMP.");

  // Not a JPEG: nothing written, and nothing to report.
  const QString png = WriteFile(dir, "c.png", "png");
  EXPECT_FALSE(xmp.UpdateRatings(png, true));
  EXPECT_EQ(xmp.LastError(), "");
  EXPECT_EQ(QFile(png).size(), 3);
}

}  // namespace

namespace {

// Where the main picture's compressed data starts: the first start-of-scan marker met
// when walking the segments (an EXIF thumbnail holds one of its own inside APP1).
qsizetype StartOfScan(const QByteArray& jpeg) {
  // Starts after the two-byte start-of-image marker. With App0 first: its length is 16, so the
  // next marker is at 2 + 2 + 16 = 20.
  qsizetype pos = 2;
  // Stops at the end or at a byte that is not 0xFF and returns -1; fill bytes and markers without
  // a length are not handled here.
  while (pos + 4 <= jpeg.size() && uint8_t(jpeg[pos]) == 0xFF) {
    if (uint8_t(jpeg[pos + 1]) == 0xDA) return pos;
    pos += 2 + ((uint8_t(jpeg[pos + 2]) << 8) | uint8_t(jpeg[pos + 3]));
  }
  return -1;
}

// exiftool's view of every XMP property but the two ratings.
QByteArray OtherXmp(const QString& file) {
  // Same exiftool call as in the sidecar test: all XMP tags but the ratings, as JSON.
  QProcess p;
  p.start(ToolPath("exiftool"), {"-j", "-G1", "-n", "-XMP:all", "--XMP-xmp:Rating",
                                 "--XMP-microsoft:RatingPercent", file});
  p.waitForFinished(20000);
  return p.readAllStandardOutput();
}

TEST(XmpData, CameraJpegsOfOtherProgramsKeepEveryProperty) {
  const QString fixtures = FixturesDir();
  if (fixtures.isEmpty()) GTEST_SKIP() << "fixtures not present";
  if (ToolPath("exiftool").isEmpty()) GTEST_SKIP() << "exiftool not installed";
  // Expected ratings read from each fixture; -2 means the property is absent.
  const struct { const char* file; int xmp, ms; } cases[] = {
      {"IMG_5910.jpg", 3, 50}, {"exiv2-bug937.jpg", 4, 63}, {"DSCN0010.jpg", -2, 0},
      {"iptc-staff-photographer-example.jpg", 3, -2}};
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString path = dir.filePath(c.file);
    ASSERT_TRUE(QFile::copy(fixtures + "/jpeg/" + c.file, path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    f.close();
    const QByteArray before = OtherXmp(path);

    TXmpData xmp;
    ASSERT_TRUE(xmp.LoadXmpFromJpgFile(path)) << c.file;
    EXPECT_EQ(xmp.XmpRating(), c.xmp) << c.file;
    EXPECT_EQ(xmp.MSPhotoRating(), c.ms) << c.file;
    xmp.SetXmpRating(2);
    xmp.SetMSPhotoRating(25);
    ASSERT_TRUE(xmp.UpdateRatings(path, false)) << xmp.LastError().toStdString();

    EXPECT_EQ(ExifTool(path, "XMP-xmp:Rating"), "2") << c.file;
    // exiv2-bug937.jpg also has an attribute in the older namespace, which other readers
    // take for the same property: it is rewritten too.
    for (const QString& percent : ExifTool(path, "XMP-microsoft:RatingPercent").split('\n'))
      EXPECT_EQ(percent, "25") << c.file;
    EXPECT_EQ(OtherXmp(path), before) << c.file;
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray rated = f.readAll();
    // The compressed picture is kept byte for byte.
    EXPECT_TRUE(rated.endsWith(original.mid(StartOfScan(original)))) << c.file;
    EXPECT_FALSE(QImage(path).isNull()) << c.file;
  }
}

}  // namespace

namespace {

// Namespace declarations shared by the packets built below.
const QByteArray NsX = "xmlns:x=\"adobe:ns:meta/\"";
const QByteArray NsRdf = "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";
const QByteArray NsXmp = "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
const QByteArray NsMs = "xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0/\"";

// exiftool's values of the two rating tags in every file of a folder, by file name; a
// property that a packet holds twice gives two values.
struct TToolRatings {
  // Values exactly as exiftool prints them, in the order it lists them.
  QStringList Xmp, Ms;
};
// A single exiftool run over the whole folder. -G1 prefixes each line with its group, such as
// "[XMP-xmp]", and -s uses tag names.
QMap<QString, TToolRatings> ToolRatings(const QString& folder) {
  QProcess p;
  p.start(ToolPath("exiftool"), {"-a", "-G1", "-s", "-n", "-XMP-xmp:Rating",
                                 "-XMP-microsoft:RatingPercent", folder});
  // Allows 60 seconds, since the whole folder is read in one run.
  p.waitForFinished(60000);
  QMap<QString, TToolRatings> result;
  QString file;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
    // "======== " is nine characters; the rest is the path, of which only the file name is kept as
    // the key.
    if (line.startsWith("======== ")) file = line.mid(9).section('/', -1);
    // The value is the text after the first colon. For "[XMP-xmp]  Rating : 2" this is "2".
    const QString value = line.section(':', 1).trimmed();
    if (line.startsWith("[XMP-xmp]")) result[file].Xmp << value;
    if (line.startsWith("[XMP-microsoft]")) result[file].Ms << value;
  }
  return result;
}

// Gives the first value exiftool listed, or the given absent value; callers pass -2 so that an
// absent tag matches what TXmpData reports.
int FirstOr(const QStringList& values, int absent) { return values.isEmpty() ? absent : values[0].toInt(); }

TEST(XmpData, RatingsAreReadAndReplacedWhereOtherReadersFindThem) {
  if (ToolPath("exiftool").isEmpty()) GTEST_SKIP() << "exiftool not installed";
  const QByteArray about = "rdf:about=\"\"";
  const QByteArray xmpmeta = "<x:xmpmeta " + NsX + ">";
  const QByteArray rdf = "<rdf:RDF " + NsRdf + ">";
  const QByteArray end = "</rdf:RDF></x:xmpmeta>";
  const QByteArray elements = "<xmp:Rating>2</xmp:Rating><MicrosoftPhoto:Rating>25</MicrosoftPhoto:Rating>";
  // Each case puts the ratings in a layout that exiftool still reads: declarations at different
  // levels, a packet without xmpmeta, a later Description, qualified values, lists, CDATA, a
  // nearer redeclaration, and two copies.
  const struct { const char* name; QByteArray packet; } cases[] = {
      {"declared-on-rdf", xmpmeta + "<rdf:RDF " + NsRdf + " " + NsXmp + " " + NsMs + "><rdf:Description " + about +
                              " xmp:Rating=\"2\" MicrosoftPhoto:Rating=\"25\"/>" + end},
      {"declared-on-xmpmeta", "<x:xmpmeta " + NsX + " " + NsXmp + " " + NsMs + ">" + rdf +
                                  "<rdf:Description " + about + ">" + elements + "</rdf:Description>" + end},
      {"declared-on-property", xmpmeta + rdf + "<rdf:Description " + about + "><xmp:Rating " + NsXmp +
                                   ">2</xmp:Rating></rdf:Description>" + end},
      {"without-xmpmeta", "<rdf:RDF " + NsRdf + "><rdf:Description " + about + " " + NsXmp + " " + NsMs + ">" +
                              elements + "</rdf:Description></rdf:RDF>"},
      {"in-a-later-description", xmpmeta + rdf + "<rdf:Description " + about + " " + NsXmp +
                                     " xmp:CreatorTool=\"t\"/><rdf:Description " + about + " " + NsXmp +
                                     " xmp:Rating=\"2\"/>" + end},
      {"qualified-value", xmpmeta + rdf + "<rdf:Description " + about + " " + NsXmp +
                              " xmlns:q=\"http://example.com/q/\"><xmp:Rating rdf:parseType=\"Resource\">"
                              "<rdf:value>2</rdf:value><q:by>me</q:by></xmp:Rating></rdf:Description>" + end},
      {"value-in-description", xmpmeta + rdf + "<rdf:Description " + about + " " + NsXmp +
                                   "><xmp:Rating><rdf:Description><rdf:value>2</rdf:value></rdf:Description>"
                                   "</xmp:Rating></rdf:Description>" + end},
      {"value-attribute", xmpmeta + rdf + "<rdf:Description " + about + " " + NsXmp +
                              "><xmp:Rating rdf:value=\"2\"/></rdf:Description>" + end},
      {"list-of-one", xmpmeta + rdf + "<rdf:Description " + about + " " + NsXmp +
                          "><xmp:Rating><rdf:Seq><rdf:li>2</rdf:li></rdf:Seq></xmp:Rating></rdf:Description>" + end},
      {"cdata", xmpmeta + rdf + "<rdf:Description " + about + " " + NsXmp +
                    "><xmp:Rating><![CDATA[2]]></xmp:Rating></rdf:Description>" + end},
      {"nearer-declaration-wins", xmpmeta + "<rdf:RDF " + NsRdf + " " + NsXmp + "><rdf:Description " + about +
                                      " xmlns:xmp=\"http://example.com/other/\" xmp:Rating=\"2\"/>" + end},
      {"two-copies", xmpmeta + "<rdf:RDF " + NsRdf + " " + NsXmp + "><rdf:Description " + about +
                         " xmp:Rating=\"2\"/><rdf:Description " + about + " " + NsXmp +
                         "><xmp:Rating>3</xmp:Rating></rdf:Description>" + end},
      {"older-photo-attribute", xmpmeta + rdf + "<rdf:Description " + about +
                                    " xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0\""
                                    " MicrosoftPhoto:Rating=\"25\"/>" + end},
  };
  // Each packet as a sidecar and inside a JPEG.
  QTemporaryDir dir;
  // Each packet is written both as a sidecar and inside a JPEG, so both loaders are held to the
  // same readings.
  for (const auto& c : cases) {
    WriteFile(dir, QString(c.name) + ".xmp", c.packet);
    WriteFile(dir, QString(c.name) + ".jpg", Jpeg({App0, XmpSegment(c.packet), Dqt}));
  }
  // exiftool's reading before the update is the reference: TXmpData must read the same first value
  // in each layout.
  const QMap<QString, TToolRatings> before = ToolRatings(dir.path());
  for (const auto& c : cases) {
    for (const QString& name : {QString(c.name) + ".xmp", QString(c.name) + ".jpg"}) {
      const QString path = dir.filePath(name);
      TXmpData xmp;
      ASSERT_TRUE(name.endsWith(".xmp") ? xmp.LoadXmpFile(path) : xmp.LoadXmpFromJpgFile(path)) << name.toStdString();
      EXPECT_EQ(xmp.XmpRating(), FirstOr(before[name].Xmp, -2)) << name.toStdString();
      EXPECT_EQ(xmp.MSPhotoRating(), FirstOr(before[name].Ms, -2)) << name.toStdString();
      xmp.SetXmpRating(4);
      xmp.SetMSPhotoRating(75);
      // Every file is updated before the second exiftool run, so a single run checks them all.
      ASSERT_TRUE(xmp.UpdateRatings(path, false)) << xmp.LastError().toStdString();
    }
  }
  const QMap<QString, TToolRatings> after = ToolRatings(dir.path());
  for (const auto& c : cases) {
    for (const QString& name : {QString(c.name) + ".xmp", QString(c.name) + ".jpg"}) {
      const TToolRatings r = after[name];
      EXPECT_FALSE(r.Xmp.isEmpty()) << name.toStdString();
      // Every copy exiftool finds must now hold the new value, so no stale copy is left behind.
      EXPECT_EQ(r.Xmp.count("4"), r.Xmp.size()) << name.toStdString() << ": " << r.Xmp.join(", ").toStdString();
      EXPECT_FALSE(r.Ms.isEmpty()) << name.toStdString();
      EXPECT_EQ(r.Ms.count("75"), r.Ms.size()) << name.toStdString() << ": " << r.Ms.join(", ").toStdString();
      TXmpData again;
      const QString path = dir.filePath(name);
      ASSERT_TRUE(name.endsWith(".xmp") ? again.LoadXmpFile(path) : again.LoadXmpFromJpgFile(path));
      EXPECT_EQ(again.XmpRating(), 4) << name.toStdString();
      EXPECT_EQ(again.MSPhotoRating(), 75) << name.toStdString();
    }
  }
  // The two forms with a qualifier keep it; one copy per description stays one.
  QFile qualified(dir.filePath("qualified-value.xmp"));
  ASSERT_TRUE(qualified.open(QIODevice::ReadOnly));
  const QByteArray qualifiedText = qualified.readAll();
  EXPECT_TRUE(qualifiedText.contains("<rdf:value>4</rdf:value>")) << qualifiedText.constData();
  EXPECT_TRUE(qualifiedText.contains("<q:by>me</q:by>"));
  // The two Descriptions each keep their own copy; none is merged away or duplicated.
  EXPECT_EQ(after["two-copies.xmp"].Xmp.size(), 2);
}

// Packets that other programs should not write but that a crafted or damaged file holds:
// the ratings set are the ones read back.
TEST(XmpData, RatingsSetInOddPacketsReadBack) {
  // For each case, the ratings TXmpData is expected to read, and a fragment that must appear in
  // the rebuilt packet.
  const struct { const char* name; QByteArray description; int xmp, ms; const char* written; } cases[] = {
      {"a prefix used without its declaration",
       "<rdf:Description rdf:about=\"\" " + NsXmp + "><MicrosoftPhoto:Rating>0</MicrosoftPhoto:Rating></rdf:Description>",
       -2, -2, "<MicrosoftPhoto:Rating>0</MicrosoftPhoto:Rating>"},
      {"a declared prefix with a colon",
       "<rdf:Description rdf:about=\"\" xmlns:a:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"2\"/>", -2, -2,
       "xmp:Rating=\"2\""},
      {"a structure in place of the value",
       "<rdf:Description rdf:about=\"\" " + NsXmp + "><xmp:Rating><q:a xmlns:q=\"http://example.com/q/\">2</q:a></xmp:Rating></rdf:Description>",
       -2, -2, "<xmp:Rating>4</xmp:Rating>"},
  };
  for (const auto& c : cases) {
    // In these three cases the ratings read as absent, because an undeclared prefix, a prefix
    // containing a colon, or a nested structure does not give the property.
    TXmpData xmp = Packet(c.description);
    EXPECT_EQ(xmp.XmpRating(), c.xmp) << c.name;
    EXPECT_EQ(xmp.MSPhotoRating(), c.ms) << c.name;
    xmp.SetXmpRating(4);
    xmp.SetMSPhotoRating(75);
    // BuildPacket(0) gives a full packet with header and trailer; LoadXmpPacket below accepts it
    // as it is.
    const QByteArray packet = xmp.BuildPacket(0);
    EXPECT_TRUE(packet.contains(c.written)) << c.name << ": " << packet.constData();
    TXmpData again;
    ASSERT_TRUE(again.LoadXmpPacket(packet)) << c.name;
    // Whatever layout the input had, the ratings that were set must be the ones read back.
    EXPECT_EQ(again.XmpRating(), 4) << c.name << ": " << packet.constData();
    EXPECT_EQ(again.MSPhotoRating(), 75) << c.name << ": " << packet.constData();
  }
}

// levels nested elements: for example Nested(2) gives "<a><a></a></a>", 7 bytes per level.
QByteArray Nested(int levels) {
  QByteArray open, close;
  for (int i = 0; i < levels; ++i) {
    open += "<a>";
    close += "</a>";
  }
  return open + close;
}

// A sidecar whose description holds the given elements.
QByteArray SidecarWith(const QByteArray& content) {
  // The Description carries xmp:Rating="1", so every sidecar that loads reads a rating of 1.
  return "<x:xmpmeta " + NsX + "><rdf:RDF " + NsRdf + "><rdf:Description rdf:about=\"\" " + NsXmp +
         " xmp:Rating=\"1\">" + content + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

TEST(XmpData, CraftedSidecarsAreRefusedAndLeftAsTheyAre) {
  const QString nested = QStringLiteral("The XMP data is nested more than %1 levels deep.").arg(XmpMaxNesting);
  // Shifting by 20 turns the byte limit into whole megabytes for the message.
  const QString tooLarge = QStringLiteral("The XMP data is larger than %1 MB.").arg(XmpMaxBytes >> 20);
  const QString tooLargeSidecar = QStringLiteral("The XMP sidecar would be larger than %1 MB.").arg(XmpMaxBytes >> 20);
  // Each 256-level chain of elements takes under 2 KB and is some 66 KB indented.
  QByteArray chains;
  while (chains.size() < 1024 * 1024) chains += Nested(XmpMaxNesting - 3);
  QByteArray huge = SidecarWith("<b>");
  // Spaces bring the size to XmpMaxBytes + 1, and "</b>" adds 4, giving XmpMaxBytes + 5 bytes,
  // over the limit.
  huge += QByteArray(XmpMaxBytes - huge.size() + 1, ' ') + "</b>";
  // An empty loadError means the load must succeed; an empty saveError means the update must
  // succeed.
  const struct { const char* name; QByteArray bytes; QString loadError, saveError; } cases[] = {
      // The description is at level 3, so this reaches the limit exactly.
      {"deepest", SidecarWith(Nested(XmpMaxNesting - 3)), "", ""},
      {"one-deeper", SidecarWith(Nested(XmpMaxNesting - 2)), nested, ""},
      {"far-deeper", SidecarWith(Nested(100000)), nested, ""},
      {"too-large", huge, tooLarge, ""},
      {"too-large-indented", SidecarWith(chains), "", tooLargeSidecar},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "a.xmp", c.bytes);
    TXmpData xmp;
    EXPECT_EQ(xmp.LoadXmpFile(path), c.loadError.isEmpty()) << c.name;
    EXPECT_EQ(xmp.LastError().toStdString(), c.loadError.toStdString()) << c.name;
    // A refused load leaves nothing to set or save.
    if (!c.loadError.isEmpty()) continue;
    EXPECT_EQ(xmp.XmpRating(), 1) << c.name;
    xmp.SetXmpRating(3);
    EXPECT_EQ(xmp.UpdateRatings(path, false), c.saveError.isEmpty()) << c.name;
    EXPECT_EQ(xmp.LastError().toStdString(), c.saveError.toStdString()) << c.name;
    if (c.saveError.isEmpty()) {
      TXmpData again;
      ASSERT_TRUE(again.LoadXmpFile(path)) << c.name;
      EXPECT_EQ(again.XmpRating(), 3) << c.name;
    } else {
      // A refused save leaves the file byte for byte and leaves no other file, hidden or not, in
      // the folder.
      EXPECT_TRUE(ReadAll(path) == c.bytes) << c.name;
      EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.xmp"});
    }
  }

  // A packet handed over by a metadata reader, and one inside a JPEG.
  TXmpData packet;
  // The nesting limit also applies to a packet handed over directly.
  EXPECT_FALSE(packet.LoadXmpPacket(SidecarWith(Nested(100000))));
  EXPECT_EQ(packet.LastError().toStdString(), nested.toStdString());
  TXmpData jpeg;
  // 9000 levels take 63000 bytes, which is deep enough to exceed the limit yet still fits the
  // two-byte length of a single segment.
  EXPECT_FALSE(jpeg.LoadXmpFromJpgStream(Jpeg({XmpSegment(SidecarWith(Nested(9000))), Dqt})));
  EXPECT_EQ(jpeg.LastError().toStdString(), nested.toStdString());
}

}  // namespace
