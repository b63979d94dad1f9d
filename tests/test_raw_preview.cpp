// The byte-level readers of RAW previews: the Fuji RAF header, the ISO base media box walk,
// and the CR3 metadata and preview boxes.
#include "loading/U_Cr3Exif.h"
#include "loading/U_ExifSummary.h"
#include "loading/U_RawPreview.h"

#include "support/ImageFiles.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <memory>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <tuple>

namespace {

QByteArray RafHeader(quint32 offset, quint32 length) {
  QByteArray h("FUJIFILMCCD-RAW ");
  h += "0201";                  // format version
  h += QByteArray(8, 'x');      // camera id
  h += QByteArray(32, 'y');     // camera name
  h += "0100";                  // directory version
  h += QByteArray(20, 'z');
  h += BigEndian32(offset) + BigEndian32(length);
  return h;
}

// The bytes as a stream open for reading, as the readers get a file.
std::unique_ptr<QBuffer> Stream(const QByteArray& bytes) {
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(bytes);
  buffer->open(QIODevice::ReadOnly);
  return buffer;
}

bool FindRaf(const QByteArray& bytes, quint32& offset, quint32& length) {
  return FindRafJpeg(Stream(bytes).get(), offset, length);
}

TEST(RafHeader, OffsetAndLengthAreBigEndian) {
  quint32 offset = 0, length = 0;
  QByteArray h = RafHeader(0, 12345);
  h.replace(84, 4, QByteArray("\x00\x01\x86\xA0", 4));
  ASSERT_EQ(h.size(), 92);
  ASSERT_TRUE(FindRaf(h, offset, length));
  EXPECT_EQ(offset, 100000u);
  EXPECT_EQ(length, 12345u);
}

TEST(RafHeader, RejectsWrongMagicShortHeadersAndNoStream) {
  quint32 offset = 7, length = 7;
  QByteArray noBlank = RafHeader(148, 10);
  noBlank[15] = 'X';
  EXPECT_FALSE(FindRaf(noBlank, offset, length));
  // Every header that ends before its 92nd byte fails, wherever it stops.
  for (int cut : {0, 10, 16, 19, 20, 59, 63, 64, 83, 87, 88, 91})
    EXPECT_FALSE(FindRaf(RafHeader(148, 10).left(cut), offset, length)) << cut;
  EXPECT_FALSE(FindRafJpeg(nullptr, offset, length));
  EXPECT_EQ(offset, 7u);
}

TEST(RafHeader, RealFujiFileGivesItsEmbeddedJpeg) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QFile file(FixturesDir() + "/raf/FujiFilm.raf");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  quint32 offset = 0, length = 0;
  ASSERT_TRUE(FindRafJpeg(&file, offset, length));
  EXPECT_EQ(offset, 148u);
  EXPECT_EQ(length, 12167u);
  file.seek(offset);
  EXPECT_EQ(file.read(4), QByteArray("\xFF\xD8\xFF\xE1", 4));
  file.seek(offset + length - 2);
  EXPECT_EQ(file.read(2), QByteArray("\xFF\xD9", 2));
}

// --- box walk ---

struct TWalk {
  bool found;
  qint64 size;
  qint64 pos;
};

TWalk Walk(const QByteArray& bytes, const QByteArrayList& names) {
  const auto buffer = Stream(bytes);
  qint64 size = -1;
  const bool found = FindBox(*buffer, names, size);
  return {found, size, buffer->pos()};
}

TEST(BoxWalk, FindsBoxesFlatAndStopsOnDamage) {
  const QByteArray ftyp = Box("ftyp", "crx \0\0\0\1");
  const QByteArray moov = Box("moov", Box("trak", QByteArray(12, 'a')));
  const QByteArray data = ftyp + moov + Box("mdat", "pixels");

  TWalk w = Walk(data, {"mdat"});
  EXPECT_TRUE(w.found);
  EXPECT_EQ(w.size, 14);
  EXPECT_EQ(w.pos, ftyp.size() + moov.size() + 8);

  // Any of several names; the first box that matches wins.
  w = Walk(data, {"mdat", "moov"});
  EXPECT_EQ(w.pos, ftyp.size() + 8);

  // The walk is flat: "trak" lies inside moov and is not seen, so the walk goes past moov.
  EXPECT_FALSE(Walk(data, {"trak"}).found);
  // Case matters.
  EXPECT_FALSE(Walk(data, {"MDAT"}).found);

  // Size 0: the box runs to the end of the stream, so nothing after it is examined.
  const QByteArray toEnd = BigEndian32(0) + QByteArray("free") + Box("moov", "x");
  EXPECT_FALSE(Walk(toEnd, {"moov"}).found);
  w = Walk(toEnd, {"free"});
  EXPECT_TRUE(w.found);
  EXPECT_EQ(w.size, toEnd.size());

  // A size below the header length ends the walk instead of looping or going backwards.
  for (quint32 bad : {2u, 4u, 7u}) {
    const QByteArray damaged = BigEndian32(bad) + QByteArray("junk") + Box("moov", "x");
    EXPECT_FALSE(Walk(damaged, {"moov"}).found) << bad;
  }
  // A 64-bit size below the 16-byte header ends it too.
  const QByteArray shortLarge = BigEndian32(1) + QByteArray("junk") + BigEndian32(0) +
                                BigEndian32(12) + Box("moov", "x");
  EXPECT_FALSE(Walk(shortLarge, {"moov"}).found);
  // Headers cut short.
  EXPECT_FALSE(Walk(QByteArray("\0\0\0", 3), {"moov"}).found);
  EXPECT_FALSE(Walk(BigEndian32(1) + QByteArray("junk") + QByteArray(4, '\0'), {"moov"}).found);
}

TEST(BoxWalk, SixtyFourBitSizeSkipsTheWholeBox) {
  // A box of 2^32 + 8 bytes, so the 64-bit size must not be cut to 32 bits. The file is
  // sparse: only its first and last bytes take room on disk.
  QTemporaryDir dir;
  QFile file(dir.filePath("large.cr3"));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const quint64 large = (quint64(1) << 32) + 8;
  file.write(BigEndian32(1) + QByteArray("skip") + BigEndian32(quint32(large >> 32)) +
             BigEndian32(quint32(large & 0xFFFFFFFF)));
  // A decoy at the place a 32-bit reading of the size (8) would land.
  file.write(Box("moov", "decoy"));
  ASSERT_TRUE(file.seek(qint64(large)));
  file.write(Box("moov", "real"));
  ASSERT_TRUE(file.seek(0));
  qint64 size = 0, header = 0;
  ASSERT_TRUE(FindBox(file, {"moov"}, size, &header));
  EXPECT_EQ(file.pos(), qint64(large) + 8);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(header, 8);
  ASSERT_TRUE(file.seek(0));
  ASSERT_TRUE(FindBox(file, {"skip"}, size, &header));
  EXPECT_EQ(size, qint64(large));
  EXPECT_EQ(header, 16);
  EXPECT_EQ(file.pos(), 16);
}

// --- CR3 metadata ---

QByteArray Cmt1(const QByteArray& make, const QByteArray& model, int orientation) {
  TTiffBuilder t;
  t.Long(TTiffBuilder::Ifd0, 0x0100, 6000).Long(TTiffBuilder::Ifd0, 0x0101, 4000);
  if (!make.isEmpty()) t.Ascii(TTiffBuilder::Ifd0, 0x010F, make);
  if (!model.isEmpty()) t.Ascii(TTiffBuilder::Ifd0, 0x0110, model);
  t.Short(TTiffBuilder::Ifd0, 0x0112, quint16(orientation));
  t.Ascii(TTiffBuilder::Ifd0, 0x0132, "2024:05:06 07:08:09");
  return t.Build();
}

// The EXIF directory, stored as the first directory of its own TIFF structure.
QByteArray Cmt2(bool withModel) {
  TTiffBuilder t(false);
  t.Rational(TTiffBuilder::Ifd0, 0x829A, 1, 250).Rational(TTiffBuilder::Ifd0, 0x829D, 56, 10);
  t.Short(TTiffBuilder::Ifd0, 0x8827, 400).Short(TTiffBuilder::Ifd0, 0xA402, 1);
  if (withModel) t.Ascii(TTiffBuilder::Ifd0, 0x0110, "Model from CMT2");
  return t.Build();
}

QByteArray Cr3File(const QByteArray& uuid, const QByteArray& cmt1, const QByteArray& cmt2,
                   const QByteArray& extraTopLevel = {}) {
  QByteArray inner = Box("CNCV", "CanonCR3_001/00.09.00/00.00.00") + Box("CMT1", cmt1);
  if (!cmt2.isNull()) inner += Box("CMT2", cmt2);
  const QByteArray canon = Box("uuid", uuid + inner);
  const QByteArray moov = Box("moov", canon + Box("mvhd", QByteArray(100, '\0')));
  return Box("ftyp", "crx \0\0\0\1crx isom") + moov + extraTopLevel;
}

QByteArray CanonUuid() { return QByteArray(reinterpret_cast<const char*>(kCanonMetadataUuid), 16); }

bool ReadCr3(const QByteArray& bytes, TImageParams& params) { return ReadCr3Exif(*Stream(bytes), params); }

TEST(Cr3Metadata, MergesCmt2WithCmt1) {
  TImageParams p;
  ASSERT_TRUE(ReadCr3(Cr3File(CanonUuid(), Cmt1("Canon", "Canon EOS R5", 6), Cmt2(false)), p));
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  // Exposure data from CMT2.
  EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime(), 0.004);
  EXPECT_DOUBLE_EQ(p.EXIF_FNumber(), 5.6);
  EXPECT_EQ(p.EXIF_ISOSpeed(), 400);
  EXPECT_EQ(p.EXIF_ExposureMode(), 1);
  // Make and model absent from CMT2 come from CMT1, and so do the size and orientation.
  EXPECT_EQ(p.EXIF_Field(efMake), "Canon");
  EXPECT_EQ(p.EXIF_Field(efModel), "Canon EOS R5");
  EXPECT_EQ(p.EXIF_Field(efDateTime), "2024:05:06 07:08:09");
  EXPECT_EQ(p.Width, 6000);
  EXPECT_EQ(p.Height, 4000);
  EXPECT_EQ(p.OriginalWidth, 6000);
  EXPECT_EQ(p.EXIF_Orientation(), 6);

  // A field CMT2 has itself is kept.
  ASSERT_TRUE(ReadCr3(Cr3File(CanonUuid(), Cmt1("Canon", "Canon EOS R5", 1), Cmt2(true)), p));
  EXPECT_EQ(p.EXIF_Field(efModel), "Model from CMT2");
  EXPECT_EQ(p.EXIF_Field(efMake), "Canon");
}

TEST(Cr3Metadata, WithoutCmt2ParamsAreWhatCmt1Gave) {
  TImageParams fromCmt1;
  fromCmt1.SetEXIF_Field(efSoftware, "stale");  // the reader replaces, never merges into, its target
  ASSERT_TRUE(ReadCr3(Cr3File(CanonUuid(), Cmt1("Canon", "Canon EOS M50", 3), QByteArray()), fromCmt1));
  EXPECT_TRUE(fromCmt1.EXIF_HasEXIFData);
  EXPECT_EQ(fromCmt1.EXIF_Field(efSoftware), "");
  EXPECT_EQ(fromCmt1.EXIF_Field(efModel), "Canon EOS M50");
  EXPECT_EQ(fromCmt1.EXIF_Orientation(), 3);
  EXPECT_EQ(fromCmt1.EXIF_ExposureTime(), 0);

  // A CMT2 box of 8 bytes or less is no CMT2.
  TImageParams emptyCmt2;
  ASSERT_TRUE(ReadCr3(Cr3File(CanonUuid(), Cmt1("Canon", "Canon EOS M50", 3), QByteArray("")), emptyCmt2));
  EXPECT_EQ(emptyCmt2, fromCmt1);
  // A CMT2 that is no TIFF structure is passed over as well, instead of losing CMT1's data.
  TImageParams badCmt2;
  ASSERT_TRUE(ReadCr3(Cr3File(CanonUuid(), Cmt1("Canon", "Canon EOS M50", 3), QByteArray("garbage!!")), badCmt2));
  EXPECT_EQ(badCmt2, fromCmt1);
}

TEST(Cr3Metadata, RefusesOtherUuidsAndDamagedBoxes) {
  TImageParams p;
  const QByteArray cmt1 = Cmt1("Canon", "Canon EOS R5", 1);
  // moov's first uuid box has another user type: no other uuid box is tried.
  QByteArray otherUuid = CanonUuid();
  otherUuid[15] = 0x49;
  QByteArray twoUuids = Cr3File(otherUuid, cmt1, Cmt2(false));
  EXPECT_FALSE(ReadCr3(twoUuids, p));
  // No moov, a CMT1 of 8 bytes (no payload), a CMT1 payload that runs past the end, a CMT1
  // that is no TIFF structure.
  EXPECT_FALSE(ReadCr3(Box("ftyp", "crx ") + Box("mdat", "x"), p));
  EXPECT_FALSE(ReadCr3(Cr3File(CanonUuid(), QByteArray(), QByteArray()), p));
  const QByteArray cmt1Last = Box("moov", Box("uuid", CanonUuid() + Box("CMT1", cmt1)));
  EXPECT_TRUE(ReadCr3(cmt1Last, p));
  EXPECT_FALSE(ReadCr3(cmt1Last.left(cmt1Last.size() - 10), p));
  EXPECT_FALSE(ReadCr3(Cr3File(CanonUuid(), "not a tiff structure", QByteArray()), p));
  // The uuid's 16 bytes cut short.
  EXPECT_FALSE(ReadCr3(Box("moov", Box("uuid", CanonUuid().left(10))), p));
}

TEST(Cr3Metadata, RealCanonFilesAgreeWithExiftool) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  TImageParams r6;
  ASSERT_TRUE(ReadCr3Exif(FixturesDir() + "/cr3/Canon-R6-pruned.CR3", r6));
  EXPECT_EQ(CameraName(r6.EXIF_Field(efMake), r6.EXIF_Field(efModel)), "Canon EOS R6");
  TImageParams m50;
  ASSERT_TRUE(ReadCr3Exif(FixturesDir() + "/cr3/CanonRaw.cr3", m50));
  EXPECT_EQ(m50.EXIF_Field(efModel), "Canon EOS M50");

  const QString exiftool = QStandardPaths::findExecutable("exiftool");
  if (exiftool.isEmpty()) GTEST_SKIP() << "exiftool not installed";
  QProcess p;
  p.start(exiftool, {"-s3", "-n", "-ExifIFD:ExposureTime", "-ExifIFD:FNumber", "-ExifIFD:ISO",
                     "-IFD0:ModifyDate", FixturesDir() + "/cr3/Canon-R6-pruned.CR3"});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 4) << lines.join('|').toStdString();
  EXPECT_NEAR(r6.EXIF_ExposureTime(), lines[0].toDouble(), 1e-9);
  EXPECT_NEAR(r6.EXIF_FNumber(), lines[1].toDouble(), 1e-9);
  EXPECT_EQ(r6.EXIF_ISOSpeed(), lines[2].toInt());
  EXPECT_EQ(r6.EXIF_Field(efDateTime), lines[3]);
}

// --- CR3 preview boxes ---

TEST(Cr3Preview, FindsPreviewAndThumbnailOfRealFile) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QFile r6(FixturesDir() + "/cr3/Canon-R6-pruned.CR3");
  ASSERT_TRUE(r6.open(QIODevice::ReadOnly));
  TCr3Jpeg jpeg;
  ASSERT_TRUE(FindCr3Preview(r6, jpeg));
  EXPECT_EQ(jpeg.Offset, 102176);
  EXPECT_EQ(jpeg.Size, QSize(1620, 1080));
  r6.seek(jpeg.Offset + jpeg.Length - 2);
  EXPECT_EQ(r6.read(2), QByteArray("\xFF\xD9", 2));
  ASSERT_TRUE(FindCr3Thumbnail(r6, jpeg));
  EXPECT_EQ(jpeg.Offset, 18288);
  EXPECT_EQ(jpeg.Size, QSize(160, 120));

  // The small M50 file has stubs where the pictures would be.
  QFile m50(FixturesDir() + "/cr3/CanonRaw.cr3");
  ASSERT_TRUE(m50.open(QIODevice::ReadOnly));
  EXPECT_TRUE(IsCr3Stream(m50));
  EXPECT_FALSE(FindCr3Preview(m50, jpeg));
  EXPECT_FALSE(FindCr3Thumbnail(m50, jpeg));
}

TEST(Cr3Preview, JpegMustLieInsideItsBox) {
  const QByteArray jpeg("\xFF\xD8\xFF\xDB" "data" "\xFF\xD9", 10);
  auto prvwFile = [&](quint32 declaredLength) {
    const QByteArray fields = QByteArray(4, '\0') + BigEndian16(1) + BigEndian16(1620) +
                              BigEndian16(1080) + BigEndian16(1) + BigEndian32(declaredLength);
    const QByteArray uuid(reinterpret_cast<const char*>(kCanonPreviewUuid), 16);
    return Box("ftyp", "crx ") + Box("uuid", QByteArray("abcdefghijklmnop")) +
           Box("uuid", uuid + QByteArray(8, '\0') + Box("PRVW", fields + jpeg));
  };
  for (const auto& [declared, expected] :
       std::initializer_list<std::pair<quint32, bool>>{{10, true}, {11, false}, {0, false}, {0xFFFFFFFF, false}}) {
    const QByteArray file = prvwFile(declared);
    TCr3Jpeg found;
    EXPECT_EQ(FindCr3Preview(*Stream(file), found), expected) << declared;
    if (expected) {
      EXPECT_EQ(file.mid(found.Offset, found.Length), jpeg);
      EXPECT_EQ(found.Size, QSize(1620, 1080));
    }
  }
}

}  // namespace

namespace {

// An X3F file of its own making: a header, image sections and the directory at the end.
QByteArray X3f(const QList<std::tuple<quint32, quint32, quint32, quint32, QByteArray>>& images) {
  const auto le32 = [](quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (8 * i));
    return b;
  };
  QByteArray file = QByteArray("FOVb", 4) + le32(0x00020003) + QByteArray(24, 'h');
  QByteArray entries;
  for (const auto& [kind, format, columns, rows, data] : images) {
    const quint32 offset = quint32(file.size());
    const QByteArray section = QByteArray("SECi", 4) + le32(0x00020000) + le32(kind) + le32(format) +
                               le32(columns) + le32(rows) + le32(0) + data;
    file += section;
    entries += le32(offset) + le32(quint32(section.size())) + QByteArray("IMA2", 4);
  }
  const quint32 directory = quint32(file.size());
  file += QByteArray("SECd", 4) + le32(0x00020000) + le32(quint32(images.size())) + entries;
  return file + le32(directory);
}

bool FindX3f(const QByteArray& bytes, TX3fPreview& preview) { return FindX3fPreview(*Stream(bytes), preview); }

TEST(X3fSections, TheLargestJpegPreviewAndTheRawSize) {
  const QByteArray small = EncodeJpeg(GradientPattern(32, 24)), large = EncodeJpeg(GradientPattern(64, 48));
  const QByteArray file = X3f({{2, 18, 32, 24, small}, {3, 30, 2688, 1792, QByteArray(40, 'r')},
                               {2, 18, 64, 48, large}, {2, 18, 5000, 5000, QByteArray(20, 'x')}});  // a stub
  TX3fPreview p;
  ASSERT_TRUE(FindX3f(file, p));
  EXPECT_EQ(p.Size, QSize(64, 48));
  EXPECT_EQ(file.mid(p.Offset, p.Length), large);
  EXPECT_EQ(p.RawSize, QSize(2688, 1792));

  // Damaged directories are refused; nothing is read outside the file.
  QByteArray beyond = file;
  beyond.chop(4);
  beyond += QByteArray("\xFF\xFF\xFF\x7F", 4);
  QByteArray manyEntries = file;
  manyEntries.replace(file.lastIndexOf("SECd") + 8, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));
  QByteArray sectionBeyond = file;
  sectionBeyond.replace(file.lastIndexOf("SECd") + 12, 4, QByteArray("\x00\x00\x00\x70", 4));
  for (const QByteArray& bad : {beyond, manyEntries, file.left(file.size() / 2), QByteArray("FOVb")}) {
    TX3fPreview q;
    EXPECT_FALSE(FindX3f(bad, q) && q.Size.isEmpty());
  }
  TX3fPreview q;
  EXPECT_FALSE(FindX3f(beyond, q));
  EXPECT_FALSE(FindX3f(manyEntries, q));
  EXPECT_TRUE(FindX3f(sectionBeyond, q));  // the first section is skipped, the larger one found
  EXPECT_EQ(q.Size, QSize(64, 48));
}

TEST(X3fSections, RealSigmaFileGivesItsJpegSection) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QFile file(FixturesDir() + "/x3f/SigmaDP2.x3f");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  TX3fPreview p;
  ASSERT_TRUE(FindX3fPreview(file, p));
  // As exiftool reads it: JpgFromRaw of 2676 bytes; the raw section of 2688 x 1792.
  EXPECT_EQ(p.Length, 2676);
  EXPECT_EQ(p.Offset, 292);
  EXPECT_EQ(p.RawSize, QSize(2688, 1792));
}

}  // namespace

namespace {

// --- CR3 full-size JPEG track ---

QByteArray Stsz(quint32 shared, const QList<quint32>& table, quint32 count) {
  QByteArray payload = BigEndian32(0) + BigEndian32(shared) + BigEndian32(count);
  for (quint32 size : table) payload += BigEndian32(size);
  return Box("stsz", payload);
}

QByteArray Stco(const QList<quint32>& offsets) {
  QByteArray payload = BigEndian32(0) + BigEndian32(quint32(offsets.size()));
  for (quint32 offset : offsets) payload += BigEndian32(offset);
  return Box("stco", payload);
}

QByteArray Co64(quint64 offset) {
  return Box("co64", BigEndian32(0) + BigEndian32(1) + BigEndian32(quint32(offset >> 32)) +
                         BigEndian32(quint32(offset)));
}

// ftyp, moov (the maker's box, mvhd, the JPEG's track, a second track), mdat with the JPEG.
// tables gives the first track's stbl children from the JPEG's offset and length; a table
// may be built damaged. The second track points at the same bytes but must never be used.
QByteArray Cr3WithTrack(const QByteArray& jpeg,
                        const std::function<QByteArray(quint32 offset, quint32 length)>& tables) {
  const auto build = [&](quint32 offset) {
    const auto track = [](const QByteArray& stblChildren) {
      const QByteArray stbl = Box("stbl", Box("stsd", QByteArray(16, '\0')) + stblChildren);
      const QByteArray minf = Box("minf", Box("vmhd", QByteArray(12, '\0')) + stbl);
      return Box("trak", Box("tkhd", QByteArray(84, '\0')) + Box("mdia", Box("mdhd", QByteArray(24, '\0')) + minf));
    };
    const QByteArray moov = Box("moov", Box("uuid", CanonUuid() + Box("CMT1", Cmt1("Canon", "Canon EOS R6", 1))) +
                                            Box("mvhd", QByteArray(100, '\0')) + track(tables(offset, quint32(jpeg.size()))) +
                                            track(Stsz(0, {1}, 1) + Stco({offset})));
    return Box("ftyp", "crx \0\0\0\1crx isom") + moov;
  };
  const quint32 offset = quint32(build(0).size() + 8);
  return build(offset) + Box("mdat", jpeg);
}

bool FindFull(const QByteArray& bytes, TCr3Jpeg& jpeg) { return FindCr3FullJpeg(*Stream(bytes), jpeg); }

TEST(Cr3FullJpeg, FirstSampleOfTheFirstTrack) {
  const QByteArray jpeg("\xFF\xD8\xFF\xDB" "pixels" "\xFF\xD9", 12);
  using TTables = std::function<QByteArray(quint32, quint32)>;
  const struct {
    const char* Name;
    TTables Tables;
  } cases[] = {
      {"stco after a table of sizes", [](quint32 o, quint32 n) { return Stsz(0, {n, 99}, 2) + Stco({o, 5}); }},
      {"co64 before stsz", [](quint32 o, quint32 n) { return Co64(o) + Stsz(0, {n}, 1); }},
      {"one size shared by all samples", [](quint32 o, quint32 n) { return Stsz(n, {}, 3) + Stco({o}); }},
      {"other boxes between", [](quint32 o, quint32 n) {
         return Box("stts", QByteArray(16, '\0')) + Stsz(0, {n}, 1) + Box("free", "x") + Stco({o});
       }},
  };
  for (const auto& c : cases) {
    const QByteArray file = Cr3WithTrack(jpeg, c.Tables);
    TCr3Jpeg found;
    ASSERT_TRUE(FindFull(file, found)) << c.Name;
    EXPECT_EQ(file.mid(found.Offset, found.Length), jpeg) << c.Name;
    EXPECT_EQ(found.Offset, file.size() - jpeg.size()) << c.Name;
  }
}

TEST(Cr3FullJpeg, DamagedTablesFailCleanly) {
  const QByteArray jpeg("\xFF\xD8\xFF\xDB" "pixels" "\xFF\xD9", 12);
  using TTables = std::function<QByteArray(quint32, quint32)>;
  const struct {
    const char* Name;
    TTables Tables;
  } cases[] = {
      {"offset beyond the file", [](quint32, quint32 n) { return Stsz(0, {n}, 1) + Stco({0x7FFFFFF0}); }},
      {"64-bit offset beyond the file", [](quint32, quint32 n) { return Stsz(0, {n}, 1) + Co64(1ULL << 40); }},
      {"size zero", [](quint32 o, quint32) { return Stsz(0, {0}, 1) + Stco({o}); }},
      {"size past the end", [](quint32 o, quint32 n) { return Stsz(0, {n + 1}, 1) + Stco({o}); }},
      {"no samples", [](quint32 o, quint32 n) { return Stsz(n, {}, 0) + Stco({o}); }},
      {"no chunks", [](quint32, quint32 n) { return Stsz(0, {n}, 1) + Stco({}); }},
      {"no offsets at all", [](quint32, quint32 n) { return Stsz(0, {n}, 1); }},
      {"not a JPEG there", [](quint32 o, quint32 n) { return Stsz(0, {n - 1}, 1) + Stco({o + 1}); }},
      // A table box claiming more than its parent holds.
      {"stsz cut short", [](quint32 o, quint32 n) { return Stco({o}) + Stsz(0, {n}, 1).left(16) + QByteArray(4, '\xFF'); }},
      {"table entry missing", [](quint32 o, quint32) { return Stco({o}) + Box("stsz", BigEndian32(0) + BigEndian32(0) + BigEndian32(1)); }},
  };
  for (const auto& c : cases) {
    TCr3Jpeg found;
    EXPECT_FALSE(FindFull(Cr3WithTrack(jpeg, c.Tables), found)) << c.Name;
  }
  // Files cut anywhere, and the tracks' boxes with sizes of 0 and 1: no hang, no success
  // that reaches outside the bytes.
  const QByteArray whole = Cr3WithTrack(jpeg, [](quint32 o, quint32 n) { return Stsz(0, {n}, 1) + Stco({o}); });
  for (qsizetype cut = 0; cut < whole.size(); cut += 7) {
    TCr3Jpeg found;
    const QByteArray part = whole.left(cut);
    if (FindFull(part, found)) {
      EXPECT_LE(found.Offset + found.Length, part.size());
    }
  }
  for (const char* name : {"trak", "mdia", "minf", "stbl", "stsz", "stco"}) {
    for (quint32 size : {0u, 1u, 7u}) {
      QByteArray damaged = whole;
      const qsizetype at = damaged.indexOf(name);
      damaged.replace(at - 4, 4, BigEndian32(size));
      TCr3Jpeg found;
      if (FindFull(damaged, found)) {
        EXPECT_LE(found.Offset + found.Length, damaged.size()) << name << size;
      }
    }
  }
}

// Neither real file holds its full-size JPEG: the R6 file was pruned after its preview, so
// the track's offset lies beyond its end, and the M50 file has a text stub in its place.
TEST(Cr3FullJpeg, RealFilesWithoutTheirJpegFailAndAPatchedOneAgreesWithExiftool) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  for (const char* name : {"/cr3/Canon-R6-pruned.CR3", "/cr3/CanonRaw.cr3"}) {
    QFile file(FixturesDir() + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TCr3Jpeg found;
    EXPECT_FALSE(FindCr3FullJpeg(file, found)) << name;
  }
  QFile r6(FixturesDir() + "/cr3/Canon-R6-pruned.CR3");
  ASSERT_TRUE(r6.open(QIODevice::ReadOnly));
  const QByteArray jpeg = EncodeJpeg(GradientPattern(340, 227));
  const QByteArray patched = WithCr3FullJpeg(r6.readAll(), jpeg);
  ASSERT_FALSE(patched.isEmpty());
  TCr3Jpeg found;
  ASSERT_TRUE(FindFull(patched, found));
  EXPECT_EQ(patched.mid(found.Offset, found.Length), jpeg);
  // The preview box is still where it was.
  TCr3Jpeg preview;
  ASSERT_TRUE(FindCr3Preview(*Stream(patched), preview));
  EXPECT_EQ(preview.Size, QSize(1620, 1080));

  const QString exiftool = QStandardPaths::findExecutable("exiftool");
  if (exiftool.isEmpty()) GTEST_SKIP() << "exiftool not installed";
  QTemporaryDir dir;
  const QString path = WriteFile(dir, "patched.cr3", patched);
  QProcess p;
  p.start(exiftool, {"-b", "-Track1:JpgFromRaw", path});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.readAllStandardOutput(), jpeg);
}

}  // namespace
