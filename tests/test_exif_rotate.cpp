// Turning JPEGs by their EXIF orientation, read back by exiftool.
#include "loading/U_ExifRotate.h"

#include "support/ImageFiles.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The EXIF Orientation tag number in IFD0.
constexpr quint16 kOrientationTag = 0x0112;

// Empty when exiftool is not on the PATH; the fixture then skips.
QString ExifTool() { return QStandardPaths::findExecutable("exiftool"); }

// Reads one tag with exiftool. -a keeps duplicate tags, -n gives numbers rather than words, -s3
// prints the bare value, and -b prints the raw bytes, which are returned as hex so binary values
// compare as strings. It waits at most 20 seconds.
QString Tag(const QString& file, const QString& tag, bool binary = false) {
  QProcess p;
  p.start(ExifTool(), {"-a", binary ? "-b" : "-s3", "-n", "-" + tag, file});
  p.waitForFinished(20000);
  const QByteArray out = p.readAllStandardOutput();
  return binary ? QString::fromLatin1(out.toHex()) : QString::fromUtf8(out).trimmed();
}

QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  return WriteFile(dir, name, bytes);
}

// Everything from the main picture's first start-of-scan marker on: the compressed
// picture, which a rotation must leave byte for byte.
QByteArray CompressedPicture(const QByteArray& jpeg) {
  // Starts after the two-byte start-of-image marker. Each segment's big-endian length counts its
  // own two length bytes, so a segment at 2 with length 0x0010 puts the next marker at 20. A byte
  // other than 0xFF, or too few bytes left, gives an empty result.
  qsizetype pos = 2;
  while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF) {
    if (uchar(jpeg[pos + 1]) == 0xDA) return jpeg.mid(pos);
    pos += 2 + (uchar(jpeg[pos + 2]) << 8 | uchar(jpeg[pos + 3]));
  }
  return {};
}

QByteArray JpegWithOrientation(int orientation) {
  // A 64x48 gradient JPEG with an EXIF block holding a Make tag (0x010F) and the given
  // orientation.
  const QByteArray tiff = TTiffBuilder(true)
                              .Ascii(TTiffBuilder::Ifd0, 0x010F, "Velkora Test")
                              .Short(TTiffBuilder::Ifd0, kOrientationTag, quint16(orientation))
                              .Build();
  return WithExif(EncodeJpeg(GradientPattern(64, 48)), tiff);
}

// A changed inode shows the file was replaced by a new one rather than written in place.
ino_t Inode(const QString& path) {
  struct stat st{};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_ino;
}

class ExifRotate : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  void SetUp() override {
    // Every test here reads its results back with exiftool, so none runs without it.
    if (ExifTool().isEmpty()) GTEST_SKIP() << "exiftool not installed";
  }
};

// Turns left and right from each orientation. 0 is treated like 1, and values outside 1..8 come
// back unchanged. A left turn and a right turn undo each other: for example, 1 left gives 8 and 8
// right gives 1.
TEST(ExifRotateTable, EveryOrientationBothWays) {
  const struct {
    int old, left, right;
  } rows[] = {{0, 8, 6}, {1, 8, 6}, {2, 5, 7}, {3, 6, 8}, {4, 7, 5}, {5, 4, 2},
              {6, 1, 3}, {7, 2, 4}, {8, 3, 1}, {9, 9, 9}, {300, 300, 300}};
  for (const auto& r : rows) {
    EXPECT_EQ(RotatedOrientation(r.old, true), r.left) << r.old;
    EXPECT_EQ(RotatedOrientation(r.old, false), r.right) << r.old;
  }
}

TEST_F(ExifRotate, LeftFromOneGivesEightAndKeepsThePicture) {
  const QByteArray original = JpegWithOrientation(1);
  const QString path = Write(dir, "a.JPG", original);
  // 0640 is set so the test can check that the rotation keeps the file's permissions.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  QString error;
  ASSERT_EQ(RotateJpegOrientation(path, true, &error), TRotateResult::Ok) << error.toStdString();
  EXPECT_EQ(Tag(path, "IFD0:Orientation"), "8");
  EXPECT_EQ(Tag(path, "IFD0:Make"), "Velkora Test");
  EXPECT_EQ(CompressedPicture(ReadAll(path)), CompressedPicture(original));
  struct stat st{};
  ::stat(QFile::encodeName(path).constData(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only the file itself remains; no temporary file is left in the folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.JPG"});

  // The other way round brings the file back to where it started.
  ASSERT_EQ(RotateJpegOrientation(path, false, &error), TRotateResult::Ok);
  EXPECT_EQ(Tag(path, "IFD0:Orientation"), "1");
}

// Real camera files: the turn changes only the orientation, leaving model, thumbnail, byte order,
// XMP and the compressed picture as they were.
TEST_F(ExifRotate, CameraFilesKeepTheirOtherMetadata) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "no fixtures";
  const struct {
    const char* name;
    bool left;
    const char* before;
    const char* after;
  } cases[] = {
      {"Landscape_8.jpg", false, "8", "1"},  // big-endian EXIF
      {"orient6.jpg", true, "6", "1"},       // little-endian, with an EXIF thumbnail
      {"IMG_5910.jpg", true, "1", "8"},      // with another program's XMP packet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray original = ReadAll(FixturesDir() + "/jpeg/" + c.name);
    ASSERT_FALSE(original.isEmpty());
    const QString path = Write(dir, c.name, original);
    ASSERT_EQ(Tag(path, "IFD0:Orientation"), c.before);
    const QString model = Tag(path, "IFD0:Model");
    const QString thumbnail = Tag(path, "ThumbnailImage", true);
    const QString order = Tag(path, "ExifByteOrder");
    const QString xmp = Tag(path, "XMP", true);

    QString error;
    ASSERT_EQ(RotateJpegOrientation(path, c.left, &error), TRotateResult::Ok) << error.toStdString();
    EXPECT_EQ(Tag(path, "IFD0:Orientation"), c.after);
    EXPECT_EQ(Tag(path, "IFD0:Model"), model);
    EXPECT_EQ(Tag(path, "ThumbnailImage", true), thumbnail);
    EXPECT_EQ(Tag(path, "ExifByteOrder"), order);
    EXPECT_EQ(Tag(path, "XMP", true), xmp);
    EXPECT_EQ(CompressedPicture(ReadAll(path)), CompressedPicture(original));
  }
}

// A JPEG without EXIF gets an EXIF block, and a right turn from the implied 1 writes 6.
TEST_F(ExifRotate, JpegWithoutExifGetsAnOrientation) {
  const QByteArray original = EncodeJpeg(GradientPattern(40, 30));
  const QString path = Write(dir, "plain.jpg", original);
  ASSERT_EQ(Tag(path, "Orientation"), "");
  QString error;
  ASSERT_EQ(RotateJpegOrientation(path, false, &error), TRotateResult::Ok) << error.toStdString();
  EXPECT_EQ(Tag(path, "IFD0:Orientation"), "6");
  EXPECT_EQ(CompressedPicture(ReadAll(path)), CompressedPicture(original));
}

// Orientation 9 has no turn and is written back as 9, but the file is still rewritten, as the new
// inode shows.
TEST_F(ExifRotate, UnknownOrientationIsWrittenBackUnchanged) {
  const QString path = Write(dir, "nine.jpg", JpegWithOrientation(9));
  const ino_t before = Inode(path);
  QString error;
  ASSERT_EQ(RotateJpegOrientation(path, true, &error), TRotateResult::Ok) << error.toStdString();
  EXPECT_EQ(Tag(path, "IFD0:Orientation"), "9");
  EXPECT_NE(Inode(path), before);  // replaced, not skipped
}

// Files that are not JPEGs with EXIF data, including an empty file and a missing one, return
// NoExif and stay byte for byte the same. The missing file is not created, so four files remain.
TEST_F(ExifRotate, OtherFilesAreLeftAlone) {
  const QByteArray png = EncodePng(GradientPattern(16, 16));
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"picture.png", png},
      {"png-named.jpg", png},
      {"text.jpg", "not a picture at all"},
      {"empty.jpg", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Write(dir, c.name, c.bytes);
    QString error;
    EXPECT_EQ(RotateJpegOrientation(path, true, &error), TRotateResult::NoExif);
    EXPECT_EQ(ReadAll(path), c.bytes);
  }
  QString error;
  EXPECT_EQ(RotateJpegOrientation(dir.filePath("missing.jpg"), true, &error), TRotateResult::NoExif);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

// A read-only file fails with the EACCES text and is left as it was.
TEST_F(ExifRotate, WriteFailuresKeepTheFileAndSayWhy) {
  const QByteArray original = JpegWithOrientation(3);
  const QString locked = Write(dir, "locked.jpg", original);
  ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
  QString error;
  EXPECT_EQ(RotateJpegOrientation(locked, true, &error), TRotateResult::WriteFailed);
  EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EACCES)));
  EXPECT_EQ(ReadAll(locked), original);

  // A full disk.
  const QString full = Write(dir, "full.jpg", original);
  TRotateResult result = TRotateResult::Ok;
  error.clear();
  // A 1000-byte file size limit makes the rewrite fail with EFBIG. The original survives and no
  // partial file remains, so two files are left.
  WithFileSizeLimit(1000, [&] { result = RotateJpegOrientation(full, true, &error); });
  EXPECT_EQ(result, TRotateResult::WriteFailed);
  EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
  EXPECT_EQ(ReadAll(full), original);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

}  // namespace
