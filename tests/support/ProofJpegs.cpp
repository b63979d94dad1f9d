/*
 * Builds JPEG test files by hand, segment by segment, so each one has a known byte layout.
 * PlainJpeg encodes a gradient, and the rest start from it: Segment wraps a payload in a marker
 * and length, CameraTiff fills a TTiffBuilder, and WithExif attaches the built block. Ordered
 * writes integers in a TIFF block's byte order. WithIfd0RewrittenOnce and JpegWithMakerNote use it
 * to splice directory entries that the builder does not make itself.
 * JpegWithSegmentsInUnusualOrder joins finished segments in a chosen sequence.
 */
#include "support/ProofJpegs.h"

#include "loading/U_JpegMetaEditor.h"
#include "support/MetadataProof.h"

#include <QColorSpace>
#include <gtest/gtest.h>

namespace {

// TIFF and EXIF tag numbers. The two GPS tags are numbered within the GPS IFD, so 0x0000 and
// 0x0001 do not clash with IFD0 tags.
constexpr quint16 kOrientation = 0x0112;
constexpr quint16 kMake = 0x010F;
constexpr quint16 kModel = 0x0110;
constexpr quint16 kSoftware = 0x0131;
constexpr quint16 kDateTime = 0x0132;
constexpr quint16 kDateTimeOriginal = 0x9003;
constexpr quint16 kExposureTime = 0x829A;
constexpr quint16 kMakerNote = 0x927C;
constexpr quint16 kGpsVersion = 0x0000;
constexpr quint16 kGpsLatitudeRef = 0x0001;

}  // namespace

QByteArray PlainJpeg() { return EncodeJpeg(GradientPattern(48, 32)); }

QByteArray WithoutApp0(const QByteArray& jpeg) {
  // The APP0 segment follows the two start-of-image bytes. Bytes 4-5 hold its big-endian length,
  // which counts the length field but not the marker, so the segment ends at 4 + length. A length
  // of 16 drops bytes 2 to 19. The code assumes APP0 comes second and does not check it.
  const qsizetype length = uchar(jpeg[4]) << 8 | uchar(jpeg[5]);
  return jpeg.left(2) + jpeg.mid(4 + length);
}

QByteArray Segment(uchar marker, const QByteArray& payload) {
  // The length field counts its own two bytes plus the payload, so the payload must stay under
  // 65534 bytes for the quint16 not to wrap.
  return QByteArray("\xFF", 1) + char(marker) + BigEndian16(quint16(payload.size() + 2)) + payload;
}

TTiffBuilder CameraTiff(bool little) {
  TTiffBuilder tiff(little);
  tiff.Ascii(TTiffBuilder::Ifd0, kMake, "Velkora Optics")
      .Ascii(TTiffBuilder::Ifd0, kModel, "VK-1")
      .Short(TTiffBuilder::Ifd0, kOrientation, 1)
      .Ascii(TTiffBuilder::Ifd0, kDateTime, "2024:05:06 07:08:09")
      .Rational(TTiffBuilder::ExifIfd, kExposureTime, 1, 250)
      .Ascii(TTiffBuilder::ExifIfd, kDateTimeOriginal, "2024:05:06 07:08:09")
      .Numbers(TTiffBuilder::GpsIfd, kGpsVersion, ttByte, {2, 3, 0, 0})
      .Ascii(TTiffBuilder::GpsIfd, kGpsLatitudeRef, "N")
      .Thumbnail(EncodeJpeg(GradientPattern(16, 12), 70));
  return tiff;
}

QByteArray CameraJpeg(bool little) { return WithExif(PlainJpeg(), CameraTiff(little).Build()); }

QByteArray Ordered(bool little, quint32 v, int width) {
  QByteArray b(width, '\0');
  // Byte i of v, least significant first, goes to slot i in little-endian order or is mirrored in
  // big-endian. For example, v = 0x0131 at width 2 gives 31 01 in II and 01 31 in MM. Bits beyond
  // width bytes are dropped.
  for (int i = 0; i < width; ++i) b[little ? i : width - 1 - i] = char(v >> (8 * i));
  return b;
}

QByteArray WithIfd0RewrittenOnce(const QByteArray& tiff) {
  const bool little = tiff.startsWith("II");
  const qsizetype ifd0 = TiffDirOffset(tiff, TExifDir::Ifd0);
  // Only the low byte of the 2-byte entry count is read (the first byte in II, the second in MM),
  // so IFD0 must have fewer than 256 entries.
  const int count = uchar(tiff[ifd0 + (little ? 0 : 1)]);
  QByteArray entries = tiff.mid(ifd0 + 2, 12 * count);
  // A Software entry of type ASCII with count 4. Four bytes fit in the value field, so the text
  // sits inline and needs no offset.
  const QByteArray software = Ordered(little, kSoftware, 2) + Ordered(little, ttAscii, 2) +
                              Ordered(little, 4, 4) + QByteArray("Vk1\0", 4);
  entries.insert(12 * 3, software);  // after Make, Model and Orientation, in tag order
  // Pads the block to an even length so the appended directory starts at an even offset.
  QByteArray out = tiff + QByteArray(tiff.size() % 2, '\0');
  const qsizetype copy = out.size();
  // The new directory gets count + 1 entries and the old next-IFD offset, so IFD1 and its
  // thumbnail stay linked. The old IFD0 stays in place, unreferenced, and every offset in the
  // copied entries still points into the unchanged original bytes.
  out += Ordered(little, quint32(count + 1), 2) + entries + tiff.mid(ifd0 + 2 + 12 * count, 4);
  // Bytes 4-7 of the TIFF header hold IFD0's offset, which now points at the copy.
  out.replace(4, 4, Ordered(little, quint32(copy), 4));
  return out;
}

// A Canon maker note: a directory whose values lie outside it at offsets counted from the
// TIFF header, as Canon writes them. Its place is found by building once with a stand-in.
QByteArray JpegWithMakerNote() {
  const QByteArray imageType = "VELKORA MAKERNOTE IMAGE TYPE";  // 28 + NUL: odd, padded
  const QByteArray owner = "Velkora Owner";
  const auto note = [&](bool little, quint32 at) {
    // The directory takes 30 bytes: a 2-byte count, two 12-byte entries and a 4-byte next offset.
    // Its values therefore begin at at + 30. For example, at = 100 puts the image type at 130 and
    // the owner at 160.
    const quint32 values = at + 2 + 2 * 12 + 4;
    const quint32 second = values + quint32(imageType.size() + 2);
    // The image type's 28 characters plus a NUL and one pad byte take 30 bytes, which keeps the
    // owner string at an even offset.
    return Ordered(little, 2, 2) + Ordered(little, 0x0006, 2) + Ordered(little, ttAscii, 2) +
           Ordered(little, quint32(imageType.size() + 1), 4) + Ordered(little, values, 4) +
           Ordered(little, 0x0009, 2) + Ordered(little, ttAscii, 2) +
           Ordered(little, quint32(owner.size() + 1), 4) + Ordered(little, second, 4) +
           Ordered(little, 0, 4) + imageType + QByteArray(2, '\0') + owner + '\0';
  };
  const auto build = [&](const QByteArray& makerNote) {
    return TTiffBuilder(true)
        .Ascii(TTiffBuilder::Ifd0, kMake, "Canon")
        .Ascii(TTiffBuilder::Ifd0, kModel, "Canon Velkora Test Body")
        .Short(TTiffBuilder::Ifd0, kOrientation, 1)
        .Ascii(TTiffBuilder::ExifIfd, kDateTimeOriginal, "2023:01:02 03:04:05")
        .Undefined(TTiffBuilder::ExifIfd, kMakerNote, makerNote)
        .Build();
  };
  // The note's bytes depend on where it lands, so a first build with an equal-length run of 'M'
  // bytes finds that position. The second build then uses the real note computed for it.
  const QByteArray standIn(note(true, 0).size(), 'M');
  const qsizetype at = build(standIn).indexOf(standIn);
  const QByteArray tiff = build(note(true, quint32(at)));
  // The position holds only because the note's length does not depend on at, so the rest of the
  // block lays out the same.
  EXPECT_EQ(tiff.indexOf(note(true, quint32(at))), at);
  return WithExif(PlainJpeg(), tiff);
}

// Metadata segments in an order cameras do not use: IPTC (with a time of day without
// zone) before an ICC profile, an XMP packet and then the EXIF segment, a comment after.
QByteArray JpegWithSegmentsInUnusualOrder() {
  const auto dataSet = [](uchar number, const QByteArray& value) {
    // Each IPTC data set is two fixed bytes, its number, a big-endian 2-byte length and the value.
    return QByteArray("\x1C\x02", 2) + char(number) + BigEndian16(quint16(value.size())) + value;
  };
  QByteArray iptc = dataSet(0, QByteArray("\x00\x04", 2)) + dataSet(55, "20240102") +
                    dataSet(60, "131808") + dataSet(80, "Velkora Photographer");
  // Pads the IPTC data to an even length before its size is written into the resource.
  if (iptc.size() % 2) iptc += '\0';
  // The resource is its signature, its id, an empty two-byte name, a 4-byte size and the data.
  const QByteArray resource = QByteArray("8BIM\x04\x04\0\0", 8) + BigEndian32(quint32(iptc.size())) + iptc;
  const QByteArray app13 = Segment(0xED, QByteArray("Photoshop 3.0\0", 14) + resource);
  const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
  // The two bytes after the identifier number this chunk and the total count, one of one, because
  // the whole sRGB profile fits in a single segment.
  const QByteArray app2 = Segment(0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc);
  const QByteArray xmp = Segment(
      0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) +
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"2\"/>"
                "</rdf:RDF></x:xmpmeta>");
  // WithExif gets only the two start-of-image bytes, and mid(2) drops them again, leaving just
  // what WithExif added after them.
  const QByteArray exif = WithExif(QByteArray("\xFF\xD8", 2), CameraTiff(false).Build()).mid(2);
  const QByteArray comment = Segment(0xFE, "Velkora comment");
  // The encoded image's own segments, without its start marker and its JFIF segment.
  const QByteArray rest = WithoutApp0(PlainJpeg()).mid(2);
  return QByteArray("\xFF\xD8", 2) + app13 + app2 + xmp + exif + comment + rest;
}

