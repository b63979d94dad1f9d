// The decoder facade: every format of the extension table, parameters without pixels,
// content detection, orientation, DCT scaling, the RAW options and the colour switch.
#include "loading/U_ImageDecoder.h"
#include "loading/U_AreaReduce.h"
#include "loading/U_BitmapOps.h"
#include "loading/U_DecoderPresets.h"
#include "loading/U_ExifMetadata.h"
#include "loading/U_JpegDecoder.h"
#include "loading/U_TurnedRows.h"

#include "support/ImageFiles.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <gtest/gtest.h>

namespace {

QString Fixture(const QString& name) { return FixturesDir() + "/" + name; }

// Copies a fixture under another name (the RAW fixtures cut short keep an ".exif" name).
QString CopyAs(const QTemporaryDir& dir, const QString& fixture, const QString& name) {
  QFile in(Fixture(fixture));
  if (!in.open(QIODevice::ReadOnly)) return {};
  return WriteFile(dir, name, in.readAll());
}

// Mean absolute difference per channel of two pictures of the same size.
double MeanDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1e9;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col)
      sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
             std::abs(qBlue(p[col]) - qBlue(q[col]));
  }
  return sum / (3.0 * x.width() * x.height());
}

struct TFormatCase {
  const char* file;       // under the fixtures folder
  const char* asName;     // copied to this name first, or null
  int width, height;      // decoded
  TIOFileType type;
  bool alpha;
};

TEST(Decoder, EveryFixtureFormatDecodes) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QTemporaryDir dir;
  const TFormatCase cases[] = {
      {"jpeg/DSCN0010.jpg", nullptr, 640, 480, ioJPEG, false},
      {"jpeg/orient6.jpg", nullptr, 128, 256, ioJPEG, false},       // turned upright
      {"jpeg/Landscape_8.jpg", nullptr, 1800, 1200, ioJPEG, false},
      {"png/basn2c16.png", nullptr, 32, 32, ioPNG, false},
      {"bmp/BMP.bmp", nullptr, 8, 8, ioBMP, false},
      {"gif/GIF.gif", nullptr, 8, 8, ioGIF, false},
      {"tiff/Reagan.tiff", nullptr, 200, 130, ioTIFF, true},  // it has an alpha channel
      {"webp/exiv2-bug1199.webp", nullptr, 1200, 800, ioWEBP, false},
      {"webp/transparent.webp", nullptr, 200, 150, ioWEBP, true},
      {"tga/rgb-gimp-2.8.10-bottom-left.tga", nullptr, 32, 32, ioTGA, false},
      {"tga/rgb-gimp-2.8.10-rle-top-left.tga", nullptr, 32, 32, ioTGA, false},
      {"jp2/Reagan.jp2", nullptr, 200, 130, ioJP2, false},
      {"jp2/testcard_rgba.j2k", nullptr, 256, 256, ioJ2K, true},
      {"psd/metadata.psd", nullptr, 256, 256, ioPSD, false},
      {"psd/20110626_213900.psd", nullptr, 150, 91, ioPSD, false},
      // RAW: raw data developed, or a preview where the raw data is cut off (never the black
      // picture LibRaw would develop from data beyond the end of the file).
      {"dng/canon_eos_6d.dng", nullptr, 1224, 816, ioRAW, false},
      {"raw/RAW_KODAK_C330_FORMAT_NONE_YRGB.raw", nullptr, 1216, 912, ioRAW, false},
      {"nef/NEF.exif", "cut.nef", 6000, 4000, ioRAW, false},
      {"arw/ARW.exif", "cut.arw", 1616, 1080, ioRAW, false},
      {"cr2/CR2.exif", "cut.cr2", 2784, 1856, ioRAW, false},
      {"cr3/Canon-R6-pruned.CR3", nullptr, 1620, 1080, ioRAW, false},
      {"crw/exiv2-canon-powershot-s40.crw", nullptr, 160, 120, ioRAW, false},
      // X3F: read by neither LibRaw nor Exiv2; its JPEG section (this file's is 8 x 8).
      {"x3f/SigmaDP2.x3f", nullptr, 8, 8, ioRAW, false},
      // Raw data cut off: the largest preview, however small (the RAF's EXIF thumbnail beats
      // its 8 x 8 stand-in JPEG).
      {"raf/FujiFilm.raf", nullptr, 160, 120, ioRAW, false},
  };
  for (const TFormatCase& c : cases) {
    const QString path = c.asName ? CopyAs(dir, c.file, c.asName) : Fixture(c.file);
    TImageDecoder decoder;
    QImage image;
    ASSERT_TRUE(decoder.LoadFromFile(path, image)) << c.file << ": " << decoder.LastError().toStdString();
    EXPECT_EQ(image.size(), QSize(c.width, c.height)) << c.file;
    EXPECT_EQ(decoder.Params().Width, c.width) << c.file;
    EXPECT_EQ(decoder.Params().Height, c.height) << c.file;
    EXPECT_EQ(decoder.Params().FileType, c.type) << c.file;
    EXPECT_EQ(image.format(), c.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
        << c.file;
    // Opaque pictures must have an opaque alpha byte: the view blends RGB32 as is.
    if (!c.alpha) {
      EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255) << c.file;
    }
    EXPECT_GT(MeanDifference(image, QImage(image.size(), QImage::Format_RGB32)), 0) << c.file;
  }
}

TEST(Decoder, UndecodableRawFilesFailCleanly) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  // The Minolta file's preview is a stub and its raw data is cut off.
  for (const char* name : {"mrw/Minolta.mrw"}) {
    TImageDecoder decoder;
    QImage image(4, 4, QImage::Format_RGB32);
    EXPECT_FALSE(decoder.LoadFromFile(Fixture(name), image)) << name;
    EXPECT_EQ(decoder.LastErrorKind(), TDecodeError::Format) << name;
    EXPECT_FALSE(decoder.LastError().isEmpty()) << name;
    EXPECT_EQ(image.size(), QSize(4, 4)) << name << ": a failed decode leaves the bitmap alone";
  }
}

TEST(Decoder, JpegAndJpeg2000AgreeWithOtherDecoders) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  // Our JPEG rows against Qt's own JPEG reader (libjpeg too, with its own colour path).
  TImageDecoder decoder;
  QImage ours;
  ASSERT_TRUE(decoder.LoadFromFile(Fixture("jpeg/DSCN0010.jpg"), ours));
  QImageReader reader(Fixture("jpeg/DSCN0010.jpg"));
  reader.setAutoTransform(true);
  EXPECT_LT(MeanDifference(ours, reader.read()), 1.0);
  // The JPEG 2000 and the TIFF fixture are the same picture.
  QImage jp2, tiff;
  ASSERT_TRUE(decoder.LoadFromFile(Fixture("jp2/Reagan.jp2"), jp2));
  ASSERT_TRUE(decoder.LoadFromFile(Fixture("tiff/Reagan.tiff"), tiff));
  EXPECT_LT(MeanDifference(jp2, tiff), 8.0);
}

TEST(Decoder, FormatIsDetectedByContent) {
  QTemporaryDir dir;
  const QImage picture = GradientPattern(64, 48);
  const struct {
    const char* name;
    QByteArray bytes;
    TIOFileType type;
  } cases[] = {
      {"png-named.jpg", EncodePng(picture), ioPNG},
      {"jpeg-named.png", EncodeJpeg(picture), ioJPEG},
      {"jpeg-named.nef", EncodeJpeg(picture), ioJPEG},
      {"no-extension", EncodePng(picture), ioPNG},
      {"jpeg.unknown", EncodeJpeg(picture), ioJPEG},
  };
  for (const auto& c : cases) {
    TImageDecoder decoder;
    QImage image;
    const QString path = WriteFile(dir, c.name, c.bytes);
    ASSERT_TRUE(decoder.LoadFromFile(path, image)) << c.name;
    EXPECT_EQ(image.size(), QSize(64, 48)) << c.name;
    EXPECT_EQ(decoder.Params().FileType, c.type) << c.name;
    ASSERT_TRUE(decoder.ReadParams(path)) << c.name;
    EXPECT_EQ(decoder.Params().FileType, c.type) << c.name;
  }
  // The extension decides only where the content cannot.
  EXPECT_EQ(TImageDecoder::DetectFileType("a.tif", QByteArray("II*\0rest", 8)), ioTIFF);
  EXPECT_EQ(TImageDecoder::DetectFileType("a.NEF", QByteArray("II*\0rest", 8)), ioRAW);
  EXPECT_EQ(TImageDecoder::DetectFileType("a.jpg", QByteArray("II*\0rest", 8)), ioTIFF);
  EXPECT_EQ(TImageDecoder::DetectFileType("a.raw", QByteArray(16, '\0')), ioRAW);
  EXPECT_EQ(TImageDecoder::DetectFileType("a.TGA", QByteArray(16, '\0')), ioTGA);
  EXPECT_EQ(TImageDecoder::DetectFileType("a.jpg", QByteArray(16, '\0')), ioUnknown);
  EXPECT_EQ(TImageDecoder::DetectFileType("a.jpg", QByteArray("\0\0\0\x18" "ftypcrx ", 12)), ioRAW);
}

TEST(DecoderParams, ReadWithoutPixelsAndAgreeWithExiftool) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  TImageDecoder decoder;
  ASSERT_TRUE(decoder.ReadParams(Fixture("jpeg/IMG_5910.jpg")));
  const TImageParams& p = decoder.Params();
  EXPECT_EQ(p.FileType, ioJPEG);
  EXPECT_EQ(p.Width, 1394);
  EXPECT_EQ(p.Height, 930);
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  EXPECT_EQ(p.EXIF_Field(efModel), "Canon EOS 600D");
  EXPECT_EQ(p.EXIF_Rating(), 3);
  EXPECT_TRUE(p.XMP_Info.contains("xmp:Rating=\"3\"") || p.XMP_Info.contains("<xmp:Rating>3<"));
  EXPECT_TRUE(p.GPS_HasData);
  EXPECT_NEAR(p.GPS_Latitude, 37 + 52 / 60.0 + 15.94 / 3600, 1e-5);
  EXPECT_NEAR(p.GPS_Longitude, -(122 + 15 / 60.0 + 24.41 / 3600), 1e-5);
  bool dateCreated = false;
  for (const TIptcRecord& r : p.IPTC)
    if (r.Record == 2 && r.DataSet == 55) dateCreated = r.Value == "20150611";
  EXPECT_TRUE(dateCreated);

  const QString exiftool = QStandardPaths::findExecutable("exiftool");
  if (exiftool.isEmpty()) GTEST_SKIP() << "exiftool not installed";
  QProcess tool;
  tool.start(exiftool, {"-s3", "-n", "-ExifIFD:ExposureTime", "-ExifIFD:FNumber", "-ExifIFD:ISO",
                        "-ExifIFD:FocalLength", "-ExifIFD:ExposureCompensation", "-IFD0:Make",
                        Fixture("jpeg/IMG_5910.jpg")});
  ASSERT_TRUE(tool.waitForFinished(30000));
  const QStringList v = QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(v.size(), 6) << v.join('|').toStdString();
  EXPECT_NEAR(p.EXIF_ExposureTime(), v[0].toDouble(), 1e-9);
  EXPECT_NEAR(p.EXIF_FNumber(), v[1].toDouble(), 1e-9);
  EXPECT_EQ(p.EXIF_ISOSpeed(), v[2].toInt());
  EXPECT_NEAR(p.EXIF_FocalLength(), v[3].toDouble(), 1e-9);
  EXPECT_NEAR(p.EXIF_ExposureBiasValue(), v[4].toDouble(), 1e-9);
  EXPECT_EQ(p.EXIF_Field(efMake), v[5]);
}

TEST(DecoderParams, SizesOfEveryKind) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QTemporaryDir dir;
  const struct {
    const char* file;
    const char* asName;
    int width, height, originalWidth, originalHeight;
    TIOFileType type;
  } cases[] = {
      // Orientation 6: stored 256 x 128, produced upright.
      {"jpeg/orient6.jpg", nullptr, 128, 256, 256, 128, ioJPEG},
      {"tiff/Reagan.tiff", nullptr, 200, 130, 200, 130, ioTIFF},
      {"psd/metadata.psd", nullptr, 256, 256, 256, 256, ioPSD},
      {"jp2/testcard_rgba.j2k", nullptr, 256, 256, 256, 256, ioJ2K},
      {"webp/transparent.webp", nullptr, 200, 150, 200, 150, ioWEBP},
      // RAW files report the sensor as their original size.
      {"nef/NEF.exif", "cut.nef", 6036, 4020, 6036, 4020, ioRAW},
      {"dng/canon_eos_6d.dng", nullptr, 1224, 816, 1224, 816, ioRAW},
      // LibRaw cannot open this CR3; its CMT1 box knows the size.
      {"cr3/Canon-R6-pruned.CR3", nullptr, 3408, 2272, 3408, 2272, ioRAW},
      // Nor this X3F: its raw image section does.
      {"x3f/SigmaDP2.x3f", nullptr, 2688, 1792, 2688, 1792, ioRAW},
  };
  for (const auto& c : cases) {
    TImageDecoder decoder;
    decoder.Options().ReadMetadata = false;
    const QString path = c.asName ? CopyAs(dir, c.file, c.asName) : Fixture(c.file);
    ASSERT_TRUE(decoder.ReadParams(path)) << c.file << ": " << decoder.LastError().toStdString();
    const TImageParams& p = decoder.Params();
    EXPECT_EQ(QSize(p.Width, p.Height), QSize(c.width, c.height)) << c.file;
    EXPECT_EQ(QSize(p.OriginalWidth, p.OriginalHeight), QSize(c.originalWidth, c.originalHeight)) << c.file;
    EXPECT_EQ(p.FileType, c.type) << c.file;
    EXPECT_FALSE(p.EXIF_HasEXIFData) << c.file << ": metadata reading was off";
  }
  // With metadata on, a CR3 file's come from its CMT boxes.
  TImageDecoder decoder;
  ASSERT_TRUE(decoder.ReadParams(Fixture("cr3/Canon-R6-pruned.CR3")));
  EXPECT_TRUE(decoder.Params().EXIF_HasEXIFData);
  EXPECT_EQ(decoder.Params().EXIF_Field(efModel), "Canon EOS R6");
}

TEST(DecoderParams, DecodeKeepsMetadataOfTheSameFileOnly) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  TImageDecoder decoder;
  QImage image;
  ASSERT_TRUE(decoder.ReadParams(Fixture("jpeg/IMG_5910.jpg")));
  ASSERT_TRUE(decoder.LoadFromFile(Fixture("jpeg/IMG_5910.jpg"), image, QSize(400, 400)));
  EXPECT_EQ(decoder.Params().EXIF_Field(efModel), "Canon EOS 600D");
  EXPECT_EQ(QSize(decoder.Params().Width, decoder.Params().Height), image.size());
  EXPECT_EQ(decoder.Params().OriginalWidth, 1394);
  ASSERT_TRUE(decoder.LoadFromFile(Fixture("jpeg/orient6.jpg"), image));
  EXPECT_EQ(decoder.Params().EXIF_Field(efModel), "");
  EXPECT_EQ(decoder.Params().EXIF_Orientation(), 6) << "the decode itself knows the orientation";
  EXPECT_EQ(decoder.Params().OriginalWidth, 256);
}

TEST(DecoderJpeg, EveryOrientationMatchesQtsTransform) {
  QTemporaryDir dir;
  const QByteArray jpeg = EncodeJpeg(OrientationPattern(96, 64), 95);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const QByteArray tiff = TTiffBuilder().Short(TTiffBuilder::Ifd0, 0x0112, quint16(orientation)).Build();
    const QString path = WriteFile(dir, QString("o%1.jpg").arg(orientation), WithExif(jpeg, tiff));
    TImageDecoder decoder;
    QImage ours;
    ASSERT_TRUE(decoder.LoadFromFile(path, ours)) << orientation;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage qt = reader.read();
    EXPECT_EQ(ours.size(), qt.size()) << orientation;
    EXPECT_LT(MeanDifference(ours, qt), 2.0) << orientation;
    // The bitmap operation the loader uses on previews gives the same picture.
    QImage stored;
    decoder.Options().AutoAdjustOrientation = false;
    ASSERT_TRUE(decoder.LoadFromFile(path, stored)) << orientation;
    EXPECT_EQ(stored.size(), QSize(96, 64));
    ApplyExifOrientation(stored, orientation);
    EXPECT_LT(MeanDifference(stored, qt), 2.0) << orientation;
  }
}

// The rows turned while they come give, pixel for pixel, the finished picture turned: at
// sizes that are no multiple of the four-by-four blocks or of the strip, and at a size where
// a second thread places the strips.
TEST(DecoderJpeg, RowsTurnedWhileDecodedMatchTheTurnedPicture) {
  for (const QSize stored : {QSize(70, 37), QSize(3001, 1339)}) {
    QImage picture(stored, QImage::Format_RGB32);
    for (int y = 0; y < stored.height(); ++y) {
      auto* row = reinterpret_cast<quint32*>(picture.scanLine(y));
      for (int x = 0; x < stored.width(); ++x) row[x] = 0xff000000u | quint32(y) << 12 | quint32(x);
    }
    for (int orientation = 2; orientation <= 8; ++orientation) {
      QImage expected = picture;
      ApplyExifOrientation(expected, orientation);
      QImage target(expected.size(), QImage::Format_RGB32);
      target.fill(Qt::black);
      {
        TTurnedRows turned(stored, orientation, target);
        for (int y = 0; y < stored.height();) {
          const int count = std::min({13, turned.RoomLeft(), stored.height() - y});  // as a decoder hands them
          for (int i = 0; i < count; ++i) std::memcpy(turned.Row(i), picture.constScanLine(y + i), size_t(stored.width()) * 4);
          turned.Added(count);
          y += count;
        }
        turned.Finish();
      }
      EXPECT_TRUE(target == expected) << stored.width() << " x " << stored.height() << ", orientation " << orientation;
    }
  }
}

// Made a part at a time as the picture's rows or columns become final, from any edge, the
// fitted copy is the whole reduction's, pixel for pixel, and reads no pixel before it is
// final: the part not yet final holds garbage until it is written.
TEST(AreaReduce, AFitMadeAsThePictureIsWrittenIsTheWholeReductionAndReadsOnlyWhatIsFinal) {
  const QSize size(997, 613);
  QImage picture(size, QImage::Format_RGB32);
  quint32 seed = 12345;
  for (int y = 0; y < size.height(); ++y) {
    auto* row = reinterpret_cast<quint32*>(picture.scanLine(y));
    for (int x = 0; x < size.width(); ++x) row[x] = 0xff000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
  }
  using TEdge = TIncrementalFit::TEdge;
  for (const QSize target : {QSize(301, 185), QSize(996, 612), QSize(7, 5)}) {
    QImage recycled;
    const QImage expected = AreaReduce(picture, target, recycled);
    for (const TEdge edge : {TEdge::Top, TEdge::Bottom, TEdge::Left, TEdge::Right}) {
      QImage written(size, QImage::Format_RGB32);
      written.fill(0xffff00ffu);  // garbage where nothing is final yet
      TIncrementalFit fit(written, target);
      ASSERT_TRUE(fit.Valid());
      const bool rows = edge == TEdge::Top || edge == TEdge::Bottom;
      const int lines = rows ? size.height() : size.width();
      for (int done = 0; done < lines;) {
        const int step = std::min(lines - done, 1 + done % 37);
        for (int i = done; i < done + step; ++i) {
          const int line = edge == TEdge::Top || edge == TEdge::Left ? i : lines - 1 - i;
          if (rows)
            std::memcpy(written.scanLine(line), picture.constScanLine(line), size_t(size.width()) * 4);
          else
            for (int y = 0; y < size.height(); ++y)
              reinterpret_cast<quint32*>(written.scanLine(y))[line] = picture.pixel(line, y);
        }
        done += step;
        fit.Advance(edge, done);
      }
      EXPECT_TRUE(fit.Result() == expected) << target.width() << " x " << target.height() << ", edge " << int(edge);
    }
  }
  EXPECT_FALSE(TIncrementalFit(picture, QSize(998, 100)).Valid()) << "an enlargement";
  EXPECT_FALSE(TIncrementalFit(picture.convertToFormat(QImage::Format_ARGB32), QSize(100, 60)).Valid());
}

// A large JPEG's copy fitted to the view, made on another core while it decodes, is the
// one the view would make of the finished picture, whatever its orientation.
TEST(DecoderJpeg, TheFittedCopyMadeWhileDecodingIsTheViewsCopy) {
  const QByteArray stored = EncodeJpeg(GradientPattern(3001, 1339), 90);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const QByteArray tiff = TTiffBuilder().Short(TTiffBuilder::Ifd0, 0x0112, quint16(orientation)).Build();
    const QByteArray file = WithExif(stored, tiff);
    QImage image, fitted;
    TJpegDecodeOptions options;
    options.Fitted = &fitted;
    options.FitArea = [] { return QSize(1920, 1080); };
    ASSERT_EQ(DecodeJpeg(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), options, image,
                         nullptr, nullptr),
              TJpegStatus::Ok);
    QImage recycled;
    const QImage expected = ScaleForView(image, FittedSize(image.size(), QSize(1920, 1080)), recycled);
    if (std::thread::hardware_concurrency() > 1)
      EXPECT_TRUE(fitted == expected) << "orientation " << orientation;
    else
      EXPECT_TRUE(fitted.isNull());
  }
}

// A view resized while the picture decodes (a window maximised during its first picture)
// gets its copy at the size it has at the end.
TEST(DecoderJpeg, TheFittedCopyFollowsAViewResizedDuringTheDecode) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "the copy is made on a second core";
  const QByteArray stored = EncodeJpeg(GradientPattern(3001, 1339), 90);
  for (const int orientation : {1, 6}) {
    const QByteArray tiff = TTiffBuilder().Short(TTiffBuilder::Ifd0, 0x0112, quint16(orientation)).Build();
    const QByteArray file = WithExif(stored, tiff);
    std::atomic<int> asked{0};
    QImage image, fitted;
    TJpegDecodeOptions options;
    options.Fitted = &fitted;
    // Resized after the first look: however the two threads are scheduled, the area is
    // asked again before the copy is finished.
    options.FitArea = [&asked] { return ++asked <= 1 ? QSize(640, 400) : QSize(1920, 1080); };
    ASSERT_EQ(DecodeJpeg(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), options, image,
                         nullptr, nullptr),
              TJpegStatus::Ok);
    ASSERT_GT(asked.load(), 1) << "the area was asked again during the decode";
    QImage recycled;
    EXPECT_TRUE(fitted == ScaleForView(image, FittedSize(image.size(), QSize(1920, 1080)), recycled))
        << "orientation " << orientation;
  }
}

// A picture the view let go of gives its memory to the next decode of its size; one that
// somebody still holds is never written into.
TEST(DecoderJpeg, AnOfferedPictureNobodyHoldsIsDecodedIntoAndAHeldOneNever) {
  QTemporaryDir dir;
  const QString path = WriteFile(dir, "photo.jpg", EncodeJpeg(GradientPattern(1600, 1200)));
  TImageDecoder decoder;
  QImage first;
  ASSERT_TRUE(decoder.LoadFromFile(path, first));
  QImage other;
  ASSERT_TRUE(decoder.LoadFromFile(path, other));  // the decoder's own spare is shared by first now

  QImage free(1600, 1200, QImage::Format_RGB32);
  free.fill(Qt::red);
  const uchar* freeBits = free.constBits();
  decoder.OfferSpare(std::move(free));
  QImage decoded;
  ASSERT_TRUE(decoder.LoadFromFile(path, decoded));
  EXPECT_EQ(decoded.constBits(), freeBits);
  EXPECT_EQ(decoded, first);

  QImage held(1600, 1200, QImage::Format_RGB32);
  held.fill(Qt::red);
  const QImage holder = held;  // somebody else's reference
  decoder.OfferSpare(held);
  decoded = QImage();
  QImage again;
  ASSERT_TRUE(decoder.LoadFromFile(path, again));
  EXPECT_NE(again.constBits(), holder.constBits());
  EXPECT_EQ(holder.pixel(10, 10), qRgb(255, 0, 0));
}

TEST(DecoderJpeg, SizeHintPicksTheDctScale) {
  QTemporaryDir dir;
  const QString path = WriteFile(dir, "big.jpg", EncodeJpeg(GradientPattern(1600, 1200)));
  const QByteArray upright = TTiffBuilder().Short(TTiffBuilder::Ifd0, 0x0112, 6).Build();
  const QString portrait = WriteFile(dir, "portrait.jpg", WithExif(EncodeJpeg(GradientPattern(1600, 1200)), upright));
  const struct {
    const QString* path;
    QSize hint;
    QSize expected;
  } cases[] = {
      {&path, {}, {1600, 1200}},
      {&path, {400, 400}, {400, 300}},     // 1/4 covers a 400 x 300 fit, 1/8 would not
      {&path, {399, 299}, {400, 300}},
      {&path, {401, 400}, {800, 600}},
      {&path, {200, 150}, {200, 150}},     // 1/8 is the largest reduction
      {&path, {10, 10}, {200, 150}},
      {&path, {4000, 4000}, {1600, 1200}}, // never enlarged
      {&path, {0, 600}, {800, 600}},       // one side only
      {&portrait, {300, 400}, {300, 400}}, // the hint applies to the upright picture
  };
  for (const auto& c : cases) {
    TImageDecoder decoder;
    QImage image;
    ASSERT_TRUE(decoder.LoadFromFile(*c.path, image, c.hint));
    EXPECT_EQ(image.size(), c.expected) << c.hint.width() << "x" << c.hint.height();
  }
}

TEST(DecoderJpeg, ExifThumbnailAnswersFastPreviews) {
  QTemporaryDir dir;
  const QImage thumb = OrientationPattern(160, 120);
  const QByteArray tiff = TTiffBuilder()
                              .Short(TTiffBuilder::Ifd0, 0x0112, 6)
                              .Thumbnail(EncodeJpeg(thumb, 90))
                              .Build();
  const QString withThumb = WriteFile(dir, "thumb.jpg", WithExif(EncodeJpeg(GradientPattern(1600, 1200)), tiff));
  TImageDecoder decoder;
  decoder.Options().JPEG_GetExifThumbnail = true;
  QImage image;
  ASSERT_TRUE(decoder.LoadFromFile(withThumb, image));
  EXPECT_EQ(image.size(), QSize(120, 160)) << "turned with the main picture's orientation";
  EXPECT_EQ(decoder.Params().EXIF_Orientation(), 6);
  QImage expected = thumb;
  ApplyExifOrientation(expected, 6);
  EXPECT_LT(MeanDifference(image, expected), 4.0);

  // Without a thumbnail the picture itself is decoded.
  const QString without = WriteFile(dir, "plain.jpg", EncodeJpeg(GradientPattern(320, 200)));
  ASSERT_TRUE(decoder.LoadFromFile(without, image));
  EXPECT_EQ(image.size(), QSize(320, 200));

  if (FixturesDir().isEmpty()) return;
  ASSERT_TRUE(decoder.LoadFromFile(Fixture("jpeg/orient6.jpg"), image));
  EXPECT_EQ(image.size(), QSize(80, 160));
}

TEST(DecoderJpeg, CmykAndGreyJpegs) {
  QTemporaryDir dir;
  QImage grey(64, 32, QImage::Format_Grayscale8);
  grey.fill(100);
  const QString greyPath = WriteFile(dir, "grey.jpg", EncodeJpeg(grey));
  TImageDecoder decoder;
  QImage image;
  ASSERT_TRUE(decoder.LoadFromFile(greyPath, image));
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  EXPECT_NEAR(qRed(image.pixel(10, 10)), 100, 2);
  EXPECT_EQ(qAlpha(image.pixel(10, 10)), 255);
  // A CMYK JPEG as Photoshop writes it: inverted inks, Adobe marker, a red and a blue half.
  QByteArray cmykRow;
  for (int x = 0; x < 64; ++x)
    cmykRow += x < 32 ? QByteArray("\xFF\x00\x00\xFF", 4) : QByteArray("\x00\x00\xFF\xFF", 4);
  const QString cmykPath = WriteFile(dir, "cmyk.jpg", EncodeCmykJpeg(64, 32, cmykRow));
  QImageReader reference(cmykPath);
  const QImage qt = reference.read().convertToFormat(QImage::Format_RGB32);
  ASSERT_TRUE(decoder.LoadFromFile(cmykPath, image));
  EXPECT_LT(MeanDifference(image, qt), 3.0);
}

TEST(DecoderRaw, EmbeddedJpegOptions) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QTemporaryDir dir;
  const QString dng = Fixture("dng/canon_eos_6d.dng");  // raw data 1224 x 816, preview 1024 x 683
  const QString arw = CopyAs(dir, "arw/ARW.exif", "cut.arw");  // preview 1616 x 1080, raw cut off
  const QString nef = CopyAs(dir, "nef/NEF.exif", "cut.nef");  // preview 6000 x 4000, raw cut off
  const struct {
    const QString* path;
    bool embedded;
    int minimum;
    bool halfSize;
    bool scaled;
    QSize hint;
    QSize expected;
    bool embeddedAfter;
  } cases[] = {
      {&dng, true, 680, false, false, {}, {1024, 683}, true},
      {&dng, true, 700, false, false, {}, {1224, 816}, false},      // 683 < 700: the raw data
      {&arw, true, 2000, false, false, {}, {1616, 1080}, true},    // raw data gone: the preview
      {&dng, false, 0, false, false, {}, {1224, 816}, false},
      {&nef, true, 1024, false, false, {}, {6000, 4000}, true},
      {&nef, true, 1024, false, true, {2048, 2048}, {3000, 2000}, true},
      {&nef, true, 0, false, true, {300, 300}, {750, 500}, true},
      {&nef, true, 1024, false, true, {300, 300}, {3000, 2000}, true},  // never below the minimum
      {&nef, true, 1024, false, false, {300, 300}, {6000, 4000}, true}, // full loading ignores the hint
  };
  for (const auto& c : cases) {
    TImageDecoder decoder;
    TDecoderOptions& o = decoder.Options();
    o.RAW_GetEmbeddedJpeg = c.embedded;
    o.RAW_EmbeddedJpegMinWidth = o.RAW_EmbeddedJpegMinHeight = c.minimum;
    o.RAW_HalfSize = c.halfSize;
    o.RAW_EmbeddedJpegLoading = c.scaled ? TRawEmbeddedJpegLoading::Scaled : TRawEmbeddedJpegLoading::Full;
    QImage image;
    ASSERT_TRUE(decoder.LoadFromFile(*c.path, image, c.hint)) << decoder.LastError().toStdString();
    EXPECT_EQ(image.size(), c.expected) << c.path->toStdString() << " min " << c.minimum;
    EXPECT_EQ(o.RAW_GetEmbeddedJpeg, c.embeddedAfter) << c.path->toStdString() << " min " << c.minimum;
    EXPECT_EQ(decoder.Params().FileType, ioRAW);
  }
}

TEST(DecoderRaw, ExifThumbnailAndCr3Preview) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QTemporaryDir dir;
  const struct {
    QString path;
    QSize expected;
  } cases[] = {
      {CopyAs(dir, "nef/NEF.exif", "cut.nef"), {160, 120}},  // an uncompressed IFD0 thumbnail
      {CopyAs(dir, "arw/ARW.exif", "cut.arw"), {160, 120}},
      {Fixture("cr3/Canon-R6-pruned.CR3"), {160, 120}},       // the THMB box
  };
  for (const auto& c : cases) {
    TImageDecoder decoder;
    decoder.Options().RAW_GetExifThumbnail = true;
    decoder.Options().RAW_GetEmbeddedJpeg = true;
    decoder.Options().RAW_EmbeddedJpegMinWidth = decoder.Options().RAW_EmbeddedJpegMinHeight = 1024;
    QImage image;
    ASSERT_TRUE(decoder.LoadFromFile(c.path, image)) << c.path.toStdString();
    EXPECT_EQ(image.size(), c.expected) << c.path.toStdString();
    EXPECT_TRUE(decoder.Options().RAW_GetEmbeddedJpeg);
  }
  // The CR3 preview box agrees with exiv2's own extraction of it.
  TImageDecoder decoder;
  decoder.Options().RAW_GetEmbeddedJpeg = true;
  QImage ours;
  ASSERT_TRUE(decoder.LoadFromFile(Fixture("cr3/Canon-R6-pruned.CR3"), ours));
  QFile file(Fixture("cr3/Canon-R6-pruned.CR3"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  file.seek(102176);
  const QImage direct = QImage::fromData(file.read(389450), "jpeg");
  EXPECT_LT(MeanDifference(ours, direct), 1.0);
}

// What a decode takes is known beforehand from the previews' headers and the sensor, and
// the decode then takes exactly that. A CR3 file's full-size JPEG (in its first track) is
// taken when its preview box is too small, and is what the magnifier's larger picture
// shows; DCT scaling applies to it as to every embedded JPEG.
TEST(DecoderRaw, PickedSourceIsTheOneDecoded) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QTemporaryDir dir;
  const QString dng = Fixture("dng/canon_eos_6d.dng");
  const QString arw = CopyAs(dir, "arw/ARW.exif", "cut.arw");  // raw data cut off
  const QString pruned = Fixture("cr3/Canon-R6-pruned.CR3");
  QFile r6(pruned);
  ASSERT_TRUE(r6.open(QIODevice::ReadOnly));
  const QString cr3 = WriteFile(dir, "full.cr3", WithCr3FullJpeg(r6.readAll(), EncodeJpeg(GradientPattern(3408, 2272), 80)));
  const TDecoderOptions magnifier = LargerPictureOptions();
  const auto embedded = [](int minWidth, int minHeight, bool scaled = false) {
    TDecoderOptions o;
    o.RAW_GetEmbeddedJpeg = true;
    o.RAW_EmbeddedJpegMinWidth = minWidth;
    o.RAW_EmbeddedJpegMinHeight = minHeight;
    if (scaled) o.RAW_EmbeddedJpegLoading = TRawEmbeddedJpegLoading::Scaled;
    return o;
  };
  const struct {
    const QString* Path;
    TDecoderOptions Options;
    QSize Hint;
    TRawSource Source;
    QString Origin;
    QSize Picked;
    QSize Decoded;
  } cases[] = {
      {&dng, embedded(680, 680), {}, TRawSource::Preview, "LibRaw", {1024, 683}, {1024, 683}},
      {&dng, embedded(1200, 800), {}, TRawSource::RawData, "", {1224, 816}, {1224, 816}},
      // Half size halves mosaic data only; this DNG holds full colour per pixel.
      {&dng, magnifier, {}, TRawSource::RawData, "", {1224, 816}, {1224, 816}},
      {&arw, embedded(2000, 2000), {}, TRawSource::Preview, "Exiv2", {1616, 1080}, {1616, 1080}},
      {&pruned, embedded(2000, 2000), {}, TRawSource::Preview, "CR3 preview", {1620, 1080}, {1620, 1080}},
      {&pruned, magnifier, {}, TRawSource::Preview, "CR3 preview", {1620, 1080}, {1620, 1080}},
      {&cr3, embedded(1024, 1024), {}, TRawSource::Preview, "CR3 preview", {1620, 1080}, {1620, 1080}},
      {&cr3, embedded(2000, 1136), {}, TRawSource::Preview, "CR3 JPEG", {3408, 2272}, {3408, 2272}},
      {&cr3, magnifier, {}, TRawSource::Preview, "CR3 JPEG", {3408, 2272}, {3408, 2272}},
      {&cr3, embedded(1700, 1100, true), {1000, 1000}, TRawSource::Preview, "CR3 JPEG", {3408, 2272}, {1704, 1136}},
  };
  for (const auto& c : cases) {
    const std::string name = c.Path->toStdString() + " " + c.Origin.toStdString();
    TImageDecoder decoder;
    decoder.Options() = c.Options;
    TRawPick pick;
    ASSERT_TRUE(decoder.PickRawSource(*c.Path, pick)) << name;
    EXPECT_EQ(pick.Source, c.Source) << name;
    EXPECT_EQ(pick.Origin, c.Origin) << name;
    EXPECT_EQ(pick.Size, c.Picked) << name;
    QImage image;
    ASSERT_TRUE(decoder.LoadFromFile(*c.Path, image, c.Hint)) << name;
    EXPECT_EQ(image.size(), c.Decoded) << name;
  }
  TImageDecoder decoder;
  TRawPick pick;
  EXPECT_FALSE(decoder.PickRawSource(Fixture("jpeg/DSCN0010.jpg"), pick));
  EXPECT_EQ(pick.Source, TRawSource::None);
}

// A DNG whose picture data is not in the file, cut short or with offsets past its end:
// LibRaw reads what is missing as zeros, for lossless JPEG tiles even without an error, and
// the photo would be shown black as its full picture. The strips and tiles are checked
// against the file's size before anything is developed; the whole file still develops.
TEST(DecoderRaw, RawDataThatIsNotInTheFileIsNeverDeveloped) {
  QTemporaryDir dir;
  const QSize size(512, 384);
  const QByteArray tiles = DngTiles(size, 128);
  TImageDecoder decoder;
  const QString whole = WriteFile(dir, "whole.dng", DngFile(size, 128, 1, false, 4096, tiles));
  TRawPick pick;
  EXPECT_TRUE(decoder.PickRawSource(whole, pick));
  EXPECT_EQ(pick.Source, TRawSource::RawData);
  QImage image;
  ASSERT_TRUE(decoder.LoadFromFile(whole, image)) << decoder.LastError().toStdString();
  EXPECT_EQ(image.size(), size);
  EXPECT_GT(MeanDifference(image, QImage(size, QImage::Format_RGB32)), 20);

  const struct {
    const char* Name;
    QByteArray Bytes;
  } cases[] = {
      // 64 KB announcing a 12-megapixel picture in lossless JPEG tiles that all lie past the
      // end, as a copy cut short leaves it.
      {"announced.dng", DngFile({4032, 3024}, 256, 7, false, 65536)},
      // The same in strips.
      {"strips.dng", DngFile({4032, 3024}, 16, 7, true, 65536)},
      // Some tiles in the file, the others past its end.
      {"some.dng", DngFile({1024, 768}, 256, 7, false, 4096, QByteArray(5 * 256 * 256 * 2, '\0'))},
      // Uncompressed, cut inside its last tiles.
      {"cut.dng", DngFile(size, 128, 1, false, 4096, tiles.left(tiles.size() - 40000))},
  };
  // Another reader sees in the file what a camera's DNG would have.
  const QString exiftool = QStandardPaths::findExecutable("exiftool");
  if (!exiftool.isEmpty()) {
    QProcess p;
    p.start(exiftool, {"-s3", "-FileType", "-ImageWidth", "-ImageHeight", WriteFile(dir, "look.dng", cases[0].Bytes)});
    p.waitForFinished(30000);
    EXPECT_EQ(p.readAllStandardOutput(), "DNG\n4032\n3024\n");
  }
  for (const auto& c : cases) {
    const QString path = WriteFile(dir, c.Name, c.Bytes);
    EXPECT_FALSE(decoder.PickRawSource(path, pick)) << c.Name;
    QImage nothing;
    EXPECT_FALSE(decoder.LoadFromFile(path, nothing)) << c.Name;
    EXPECT_EQ(decoder.LastErrorKind(), TDecodeError::Format) << c.Name;
    EXPECT_EQ(decoder.LastError(), "The raw data lies beyond the end of the file") << c.Name;
    EXPECT_TRUE(nothing.isNull()) << c.Name;
  }
}

TEST(DecoderRaw, FujiEmbeddedJpegThroughTheStream) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QFile file(Fixture("raf/FujiFilm.raf"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  ASSERT_TRUE(file.seek(148));
  TImageDecoder decoder;
  ASSERT_TRUE(decoder.ReadParams(Fixture("raf/FujiFilm.raf")));
  QImage image;
  ASSERT_TRUE(decoder.LoadFromStreamJpeg(file, image));
  EXPECT_EQ(image.size(), QSize(8, 8));
  EXPECT_EQ(decoder.Params().Width, 8);
  EXPECT_EQ(decoder.Params().FileType, ioJPEG);
  // The JPEG's end is where reading stopped (with at most one buffer read ahead), not the
  // end of the file.
  EXPECT_LT(file.pos(), 148 + 12167 + 64 * 1024 + 1);
  EXPECT_EQ(decoder.Params().EXIF_Field(efModel).trimmed(), "FinePix S5Pro")
      << "the RAF file's metadata stays";
}

// A device that serves a JPEG and requests an abort once a given part of it has been read,
// as another thread would while the decode runs.
class TAbortingDevice : public QBuffer {
 public:
  TAbortingDevice(const QByteArray& data, qint64 abortAfter, TImageDecoder& decoder)
      : fAbortAfter(abortAfter), fDecoder(decoder) {
    setData(data);
    open(QIODevice::ReadOnly);
  }
  qint64 Served() const { return fServed; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (fServed >= fAbortAfter) fDecoder.Abort();
    const qint64 n = QBuffer::readData(data, qMin<qint64>(maxSize, 4096));
    fServed += qMax<qint64>(n, 0);
    return n;
  }

 private:
  qint64 fAbortAfter;
  qint64 fServed = 0;
  TImageDecoder& fDecoder;
};

TEST(DecoderAbort, StopsAJpegDecodeInProgressAndStaysAborted) {
  QTemporaryDir dir;
  QImage noise(1200, 900, QImage::Format_RGB32);
  quint32 seed = 1;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) | 0xFF000000u);
  for (bool progressive : {false, true}) {
    const QByteArray jpeg = EncodeJpeg(noise, 90, progressive);
    TImageDecoder decoder;
    TAbortingDevice device(jpeg, jpeg.size() / 4, decoder);
    QImage image;
    EXPECT_FALSE(decoder.LoadFromStreamJpeg(device, image)) << progressive;
    EXPECT_TRUE(decoder.Aborted());
    EXPECT_EQ(decoder.LastErrorKind(), TDecodeError::Aborted);
    EXPECT_TRUE(image.isNull());
    EXPECT_LT(device.Served(), jpeg.size()) << "stopped before the end of the data";

    // Later decodes fail at once until the abort is reset.
    const QString path = WriteFile(dir, "small.jpg", EncodeJpeg(GradientPattern(64, 64)));
    EXPECT_FALSE(decoder.LoadFromFile(path, image));
    EXPECT_EQ(decoder.LastErrorKind(), TDecodeError::Aborted);
    decoder.ResetAbort();
    EXPECT_TRUE(decoder.LoadFromFile(path, image));
  }
}

TEST(DecoderAbort, LibRawDevelopIsCancelled) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  TImageDecoder decoder;
  QImage image;
  decoder.Abort();
  EXPECT_FALSE(decoder.LoadFromFile(Fixture("dng/canon_eos_6d.dng"), image));
  EXPECT_EQ(decoder.LastErrorKind(), TDecodeError::Aborted);
  // Cancelled from inside LibRaw: a second thread aborts while the raw data is developed.
  decoder.ResetAbort();
  std::atomic<bool> done{false};
  std::thread aborter([&] {
    while (!done) {
      decoder.Abort();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const bool ok = decoder.LoadFromFile(Fixture("dng/canon_eos_6d.dng"), image);
  done = true;
  aborter.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(decoder.LastErrorKind(), TDecodeError::Aborted);
  decoder.ResetAbort();
  EXPECT_TRUE(decoder.LoadFromFile(Fixture("dng/canon_eos_6d.dng"), image)) << "LibRaw's own flag was cleared";
}

TEST(DecoderColour, ProfilesConvertOnlyWithColourManagement) {
  QTemporaryDir dir;
  QImage picture(32, 32, QImage::Format_RGB32);
  picture.fill(QColor(40, 160, 90));
  picture.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  const QString path = WriteFile(dir, "adobe.jpg", EncodeJpeg(picture, 100));
  TImageDecoder decoder;
  QImage plain, managed;
  ASSERT_TRUE(decoder.LoadFromFile(path, plain));
  decoder.Options().ColorManagement = true;
  ASSERT_TRUE(decoder.LoadFromFile(path, managed));
  QImage tagged = plain;
  tagged.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  const QImage expected = tagged.convertedToColorSpace(QColorSpace::SRgb);
  EXPECT_LT(MeanDifference(plain, picture), 2.0);
  EXPECT_LT(MeanDifference(managed, expected), 1.0);
  EXPECT_GT(MeanDifference(managed, plain), 5.0);
}

TEST(DecoderBadInput, TruncatedAndCorruptFilesFailCleanly) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QTemporaryDir dir;
  const char* files[] = {"jpeg/DSCN0010.jpg", "png/basn2c16.png", "bmp/BMP.bmp", "gif/GIF.gif",
                         "tiff/Reagan.tiff", "webp/exiv2-bug1199.webp",
                         "tga/rgb-gimp-2.8.10-rle-top-left.tga", "jp2/Reagan.jp2",
                         "jp2/testcard_rgba.j2k", "psd/metadata.psd", "psd/20110626_213900.psd",
                         "raf/FujiFilm.raf", "cr3/Canon-R6-pruned.CR3", "dng/canon_eos_6d.dng",
                         "rw2/Panasonic.rw2", "crw/exiv2-canon-powershot-s40.crw"};
  for (const char* name : files) {
    QFile in(Fixture(name));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString ext = QString(name).section('.', -1);
    QList<QByteArray> variants = {bytes.left(bytes.size() / 2), bytes.left(100), bytes.left(16), QByteArray()};
    QByteArray corrupt = bytes;
    for (qsizetype i = 64; i < corrupt.size(); i += 97) corrupt[i] = char(corrupt[i] ^ 0x5A);
    variants.append(corrupt);
    for (int v = 0; v < variants.size(); ++v) {
      const QString path = WriteFile(dir, QString("bad%1.%2").arg(v).arg(ext), variants[v]);
      TImageDecoder decoder;
      QImage image;
      decoder.Options().RAW_GetEmbeddedJpeg = v % 2 == 0;
      const bool ok = decoder.LoadFromFile(path, image);
      if (!ok) EXPECT_FALSE(decoder.LastError().isEmpty()) << name << " variant " << v;
      else EXPECT_FALSE(image.isNull()) << name << " variant " << v;
      decoder.ReadParams(path);
    }
  }
  // A JPEG cut inside its picture data is reported, not shown half grey.
  QFile in(Fixture("jpeg/DSCN0010.jpg"));
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QString cut = WriteFile(dir, "cut.jpg", in.readAll().left(100000));
  TImageDecoder decoder;
  QImage image;
  EXPECT_FALSE(decoder.LoadFromFile(cut, image));
  EXPECT_EQ(decoder.LastError(), "Premature end of JPEG file");
}

TEST(DecoderBadInput, ForgedSizesAreRefusedBeforeAllocating) {
  QTemporaryDir dir;
  // A JPEG whose frame header claims 60000 x 60000 pixels.
  QByteArray jpeg = EncodeJpeg(GradientPattern(16, 16));
  const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  ASSERT_GT(sof, 0);
  jpeg.replace(sof + 5, 4, BigEndian16(60000) + BigEndian16(60000));
  TImageDecoder decoder;
  QImage image;
  EXPECT_FALSE(decoder.LoadFromFile(WriteFile(dir, "huge.jpg", jpeg), image));
  EXPECT_EQ(decoder.LastError(), "Picture too large");

  // PSD headers: sizes beyond the format, and a legal size whose data is missing.
  auto psd = [](quint32 width, quint32 height, quint16 version) {
    return QByteArray("8BPS") + BigEndian16(version) + QByteArray(6, '\0') + BigEndian16(3) +
           BigEndian32(height) + BigEndian32(width) + BigEndian16(8) + BigEndian16(3) +
           BigEndian32(0) + BigEndian32(0) + BigEndian32(0) + BigEndian16(0) + QByteArray(64, '\x7f');
  };
  const struct {
    QByteArray bytes;
    const char* error;
  } cases[] = {
      {psd(40000, 100, 1), "Invalid PSD header"},
      {psd(0xFFFFFFFF, 0xFFFFFFFF, 2), "Invalid PSD header"},
      {psd(30000, 30000, 1), "Picture too large"},
      {psd(10000, 10000, 1), "Truncated PSD file"},
      {psd(4, 4, 3), "Unsupported PSD version"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decoder.LoadFromFile(WriteFile(dir, "forged.psd", c.bytes), image));
    EXPECT_EQ(decoder.LastError(), c.error);
  }
}

TEST(DecoderBadInput, MissingFilesAreFileOpenErrors) {
  TImageDecoder decoder;
  QImage image;
  EXPECT_FALSE(decoder.LoadFromFile("/nonexistent/folder/x.jpg", image));
  EXPECT_EQ(decoder.LastErrorKind(), TDecodeError::FileOpen);
  EXPECT_TRUE(decoder.LastError().startsWith("Cannot open file \"/nonexistent/folder/x.jpg\"."));
  EXPECT_FALSE(decoder.ReadParams("/nonexistent/folder/x.jpg"));
  EXPECT_EQ(decoder.LastErrorKind(), TDecodeError::FileOpen);
}

}  // namespace

namespace {

// The loader, the precachers and the fast previews read metadata at the same time; the
// XMP toolkit under them must take that.
TEST(MetadataReading, ManyThreadsReadXmpPacketsAtOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath("xmp.jpg");
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  const QByteArray packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\"/>"
      "</rdf:RDF></x:xmpmeta>";
  const QByteArray jpeg = EncodeJpeg(GradientPattern(64, 48));
  QByteArray segment("\xFF\xE1", 2);
  const QByteArray payload = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + packet;
  segment += char((payload.size() + 2) >> 8);
  segment += char((payload.size() + 2) & 0xFF);
  out.write(jpeg.left(2) + segment + payload + jpeg.mid(2));
  out.close();
  std::atomic<int> read{0}, rated{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        TImageParams params;
        if (ReadMetadataFromFile(path, params)) ++read;
        if (params.XMP_Info.contains("xmp:Rating=\"4\"")) ++rated;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(read.load(), 320);
  EXPECT_EQ(rated.load(), 320);
}

}  // namespace

namespace {

// A TIFF whose strips lie partly beyond the end of the file (a file cut short): the reader's
// read error fails the decode instead of giving a picture with black rows.
TEST(DecoderBadInput, TiffStripsBeyondTheEndFailTheDecode) {
  const auto le16 = [](quint16 v) {
    QByteArray b;
    b.append(char(v & 255)).append(char(v >> 8));
    return b;
  };
  const auto le32 = [](quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (8 * i));
    return b;
  };
  const auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
    return le16(tag) + le16(type) + le32(count) + (type == 3 && count == 1 ? le16(quint16(value)) + le16(0) : le32(value));
  };
  const int w = 64, h = 48, n = 9;
  const quint32 bps = 8 + 2 + 12 * n + 4, offsets = bps + 6, counts = offsets + 4 * h, data = counts + 4 * h;
  QByteArray tiff = QByteArray("II*\0", 4) + le32(8) + le16(n) + entry(256, 3, 1, w) + entry(257, 3, 1, h) +
                    entry(258, 3, 3, bps) + entry(259, 3, 1, 1) + entry(262, 3, 1, 2) + entry(273, 4, h, offsets) +
                    entry(277, 3, 1, 3) + entry(278, 3, 1, 1) + entry(279, 4, h, counts) + le32(0) + le16(8) +
                    le16(8) + le16(8);
  for (int y = 0; y < h; ++y) tiff += le32(data + quint32(y * w * 3));
  for (int y = 0; y < h; ++y) tiff += le32(w * 3);
  QTemporaryDir dir;
  const QString whole = WriteFile(dir, "whole.tif", tiff + QByteArray(w * 3 * h, '\x7f'));
  const QString cut = WriteFile(dir, "cut.tif", tiff + QByteArray(w * 3 * h / 2, '\x7f'));
  TImageDecoder decoder;
  QImage image;
  ASSERT_TRUE(decoder.LoadFromFile(whole, image)) << decoder.LastError().toStdString();
  EXPECT_EQ(image.size(), QSize(w, h));
  EXPECT_FALSE(decoder.LoadFromFile(cut, image));
  EXPECT_EQ(decoder.LastErrorKind(), TDecodeError::Format);
}

}  // namespace
