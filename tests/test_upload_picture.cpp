// The picture an upload sends: its size from the upload settings, turned upright, a RAW
// file through its embedded JPEG, encoded as a JPEG that other readers take.

#include "loading/U_UploadPicture.h"

#include "support/ImageFiles.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTransform>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

QImage Decoded(const TUploadPicture& upload) { return QImage::fromData(upload.Jpeg, "JPEG"); }

// The mean difference per colour channel of two pictures of the same size, 0 to 255.
double MeanDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * x.width() * x.height());
}

// What exiftool reads from the bytes: "FileType ImageWidth ImageHeight Orientation".
QString ExifToolSummary(const QString& path) {
  const QString exiftool = QStandardPaths::findExecutable("exiftool");
  if (exiftool.isEmpty()) return {};
  QProcess p;
  p.start(exiftool, {"-s3", "-n", "-FileType", "-ImageWidth", "-ImageHeight", "-Orientation", path});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

TEST(UploadPicture, TheSizeFollowsTheUploadSettings) {
  const struct {
    QSize Picture;
    TUploadSize Settings;
    QSize Expected;
  } cases[] = {
      {{1600, 1200}, {}, {800, 600}},
      {{1200, 1600}, {}, {800, 1067}},  // a wider picture than the upload: the width decides
      {{700, 500}, {}, {700, 500}},
      {{800, 600}, {}, {800, 600}},
      // As wide as the upload and lower: not within the box, so the height decides.
      {{800, 500}, {}, {960, 600}},
      {{700, 900}, {}, {467, 600}},  // narrower but higher: the height decides
      {{801, 500}, {}, {800, 499}},
      {{6000, 4000}, {true, 800, 600}, {6000, 4000}},
      {{1000, 1001}, {false, 500, 600}, {500, 500}},  // 500.5: halves go to the even side
      {{1000, 1003}, {false, 500, 600}, {500, 502}},  // 501.5
      {{4000, 10}, {}, {800, 2}},
      {{400, 300}, {false, 0, 0}, {10, 8}},  // below 10 a side the settings count as 10
  };
  for (const auto& c : cases)
    EXPECT_EQ(UploadTargetSize(c.Picture, c.Settings), c.Expected)
        << c.Picture.width() << "x" << c.Picture.height();
}

TEST(UploadPicture, AJpegIsDecodedOnceAtTheSizeItsOwnSizeGives) {
  QTemporaryDir dir;
  const struct {
    QSize Stored;
    bool Original;
    QSize Expected;
  } cases[] = {
      {{1600, 1200}, false, {800, 600}},
      {{1200, 1600}, false, {800, 1067}},
      // Decoded reduced to half first it would be 800 x 1000, whose width no longer exceeds
      // the upload's: the height would decide and give 480 x 600.
      {{1600, 2000}, false, {800, 1000}},
      {{700, 500}, false, {700, 500}},
      {{1600, 1200}, true, {1600, 1200}},
  };
  for (const auto& c : cases) {
    const QImage pattern = GradientPattern(c.Stored.width(), c.Stored.height());
    const QString path = WriteFile(dir, "p.jpg", EncodeJpeg(pattern, 95));
    const TUploadPicture upload = MakeUploadPicture(path, {c.Original, 800, 600}, 92);
    ASSERT_TRUE(upload.Ok()) << upload.Error.toStdString();
    EXPECT_EQ(upload.Name, "p.jpg");
    EXPECT_EQ(upload.Size, c.Expected);
    const QImage back = Decoded(upload);
    ASSERT_EQ(back.size(), c.Expected);
    EXPECT_LT(MeanDifference(back, pattern.scaled(c.Expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 3.0);
  }
}

TEST(UploadPicture, TheQualityIsTheOneAsked) {
  QTemporaryDir dir;
  QImage noise(320, 240, QImage::Format_RGB32);
  quint32 seed = 12345;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
  const QString path = WriteFile(dir, "q.png", EncodePng(noise));
  const TUploadPicture high = MakeUploadPicture(path, {}, 92);
  const TUploadPicture low = MakeUploadPicture(path, {}, 30);
  ASSERT_TRUE(high.Ok() && low.Ok());
  EXPECT_EQ(high.Name, "q.png.jpg");
  EXPECT_GT(high.Jpeg.size(), low.Jpeg.size() * 2);
  EXPECT_LT(MeanDifference(Decoded(high), noise), MeanDifference(Decoded(low), noise));
}

TEST(UploadPicture, TheExifOrientationIsAppliedAndNotCarriedOver) {
  QTemporaryDir dir;
  const QImage stored = OrientationPattern(400, 200);
  const QByteArray jpeg =
      WithExif(EncodeJpeg(stored, 95), TTiffBuilder().Short(TTiffBuilder::Ifd0, 0x0112, 6).Build());
  const QString path = WriteFile(dir, "turned.JPG", jpeg);
  const TUploadPicture upload = MakeUploadPicture(path, {}, 92);
  ASSERT_TRUE(upload.Ok()) << upload.Error.toStdString();
  EXPECT_EQ(upload.Name, "turned.JPG");
  const QImage back = Decoded(upload);
  ASSERT_EQ(back.size(), QSize(200, 400));
  // Orientation 6: the stored picture turned a quarter clockwise.
  EXPECT_LT(MeanDifference(back, stored.transformed(QTransform().rotate(90))), 4.0);

  // Other readers see an upright picture with no orientation left to apply twice.
  const QString out = WriteFile(dir, "out.jpg", upload.Jpeg);
  const QString summary = ExifToolSummary(out);
  if (!summary.isEmpty()) {
    EXPECT_EQ(summary, "JPEG 200 400 1");
  }
}

TEST(UploadPicture, CameraFilesGoThroughTheirEmbeddedJpegUpright) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QTemporaryDir dir;
  const struct {
    const char* Fixture;
    const char* Name;
    QSize Expected;
  } cases[] = {
      // The NEF's raw data is cut off: only its 6000 x 4000 JpgFromRaw can give this.
      {"nef/NEF.exif", "DSC_0001.NEF", {800, 533}},
      {"arw/ARW.exif", "DSC01.ARW", {800, 535}},  // 1616 x 1080
      {"jpeg/Landscape_8.jpg", "eight.jpg", {800, 533}},  // 1200 x 1800 stored, orientation 8
  };
  for (const auto& c : cases) {
    QFile fixture(FixturesDir() + "/" + c.Fixture);
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly)) << c.Fixture;
    const QString path = WriteFile(dir, c.Name, fixture.readAll());
    const TUploadPicture upload = MakeUploadPicture(path, {}, 92);
    ASSERT_TRUE(upload.Ok()) << c.Fixture << " " << upload.Error.toStdString();
    EXPECT_EQ(Decoded(upload).size(), c.Expected) << c.Fixture;
    const QString summary = ExifToolSummary(WriteFile(dir, "out.jpg", upload.Jpeg));
    if (!summary.isEmpty()) {
      EXPECT_EQ(summary, QString("JPEG %1 %2 1").arg(c.Expected.width()).arg(c.Expected.height())) << c.Fixture;
    }
  }
  const TUploadPicture nef = MakeUploadPicture(dir.filePath("DSC_0001.NEF"), {}, 92);
  EXPECT_EQ(nef.Name, "DSC_0001.NEF.jpg");
}

TEST(UploadPicture, AFileThatCannotBeDecodedFailsWithItsReason) {
  QTemporaryDir dir;
  const QString broken = WriteFile(dir, "broken.jpg", QByteArray("\xFF\xD8\xFF\xE0 not a picture"));
  const TUploadPicture a = MakeUploadPicture(broken, {}, 92);
  EXPECT_FALSE(a.Ok());
  EXPECT_FALSE(a.Error.isEmpty());
  EXPECT_EQ(a.Name, "broken.jpg");

  const TUploadPicture b = MakeUploadPicture(dir.filePath("gone.png"), {}, 92);
  EXPECT_FALSE(b.Ok());
  EXPECT_TRUE(b.Error.contains("gone.png")) << b.Error.toStdString();
  EXPECT_EQ(b.Name, "gone.png.jpg");
}

}  // namespace
