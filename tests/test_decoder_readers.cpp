// Our own readers of PSD merged pictures and TGA files, on generated files with known
// pixels, and against other decoders on real files.
#include "loading/U_ImageDecoder.h"
#include "loading/U_PsdReader.h"
#include "loading/U_TgaReader.h"

#include "support/ImageFiles.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray PackBits(const QByteArray& row) {
  // Literal runs only, except for repeats of three or more: enough to exercise both packets.
  QByteArray out;
  qsizetype i = 0;
  while (i < row.size()) {
    qsizetype run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out += char(1 - run);
      out += row[i];
      i += run;
      continue;
    }
    qsizetype literal = 0;
    while (i + literal < row.size() && literal < 128) ++literal;
    out += char(literal - 1);
    out += row.mid(i, literal);
    i += literal;
  }
  return out;
}

// A PSD file whose channels hold the given planes (each plane: height rows of row bytes).
QByteArray Psd(int width, int height, int depth, int mode, const QList<QByteArray>& planes,
               bool rle, int version = 1, const QByteArray& colourData = {}) {
  QByteArray f = QByteArray("8BPS") + BigEndian16(quint16(version)) + QByteArray(6, '\0') +
                 BigEndian16(quint16(planes.size())) + BigEndian32(quint32(height)) +
                 BigEndian32(quint32(width)) + BigEndian16(quint16(depth)) + BigEndian16(quint16(mode));
  f += BigEndian32(quint32(colourData.size())) + colourData;
  f += BigEndian32(0);                                                // image resources
  f += version == 1 ? BigEndian32(0) : QByteArray(8, '\0');           // layers and masks
  f += BigEndian16(rle ? 1 : 0);
  if (!rle) {
    for (const QByteArray& p : planes) f += p;
    return f;
  }
  const qsizetype rowBytes = planes[0].size() / height;
  QByteArray counts, data;
  for (const QByteArray& p : planes)
    for (int y = 0; y < height; ++y) {
      const QByteArray packed = PackBits(p.mid(y * rowBytes, rowBytes));
      counts += version == 1 ? BigEndian16(quint16(packed.size())) : BigEndian32(quint32(packed.size()));
      data += packed;
    }
  return f + counts + data;
}

QImage ReadPsd(const QByteArray& bytes, QString* error = nullptr) {
  QImage image;
  ReadPsdImage(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), image, nullptr,
               nullptr, error);
  return image;
}

QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y); }

TEST(PsdReader, ColourModesAndDepths) {
  // A 4 x 2 picture: red, green, blue, grey / white, black, a flat run of (10, 20, 30) x 2.
  const QByteArray r("\xFF\x00\x00\x80\xFF\x00\x0A\x0A", 8), g("\x00\xFF\x00\x80\xFF\x00\x14\x14", 8),
      b("\x00\x00\xFF\x80\xFF\x00\x1E\x1E", 8), alpha(8, '\x11');
  const QRgb expected[8] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(128, 128, 128),
                            qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(10, 20, 30), qRgb(10, 20, 30)};
  auto wide = [](const QByteArray& plane) {  // 16-bit samples: the high byte counts
    QByteArray w;
    for (char c : plane) w += QByteArray(1, c) + QByteArray(1, '\x7F');
    return w;
  };
  const struct {
    const char* name;
    QByteArray file;
  } rgb[] = {
      {"raw 8-bit", Psd(4, 2, 8, 3, {r, g, b}, false)},
      {"RLE 8-bit with an extra channel", Psd(4, 2, 8, 3, {r, g, b, alpha}, true)},
      {"raw 16-bit", Psd(4, 2, 16, 3, {wide(r), wide(g), wide(b)}, false)},
      {"RLE 16-bit PSB", Psd(4, 2, 16, 3, {wide(r), wide(g), wide(b)}, true, 2)},
  };
  for (const auto& c : rgb) {
    const QImage image = ReadPsd(c.file);
    ASSERT_EQ(image.size(), QSize(4, 2)) << c.name;
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(At(image, i % 4, i / 4), expected[i]) << c.name << " pixel " << i;
  }

  const QImage grey = ReadPsd(Psd(4, 2, 8, 1, {r}, true));
  EXPECT_EQ(At(grey, 3, 0), qRgb(128, 128, 128));
  // Photoshop stores CMYK inverted: 255 is no ink. Full cyan and half black.
  const QImage cmyk = ReadPsd(Psd(1, 1, 8, 4, {QByteArray("\x00", 1), QByteArray("\xFF", 1),
                                               QByteArray("\xFF", 1), QByteArray("\x80", 1)}, false));
  EXPECT_EQ(At(cmyk, 0, 0), qRgb(0, 128, 128));
  QByteArray palette(768, '\0');
  palette[2] = char(200);        // index 2: red 200
  palette[256 + 2] = char(100);  // green 100
  palette[512 + 2] = char(50);   // blue 50
  const QImage indexed = ReadPsd(Psd(2, 1, 8, 2, {QByteArray("\x02\x00", 2)}, false, 1, palette));
  EXPECT_EQ(At(indexed, 0, 0), qRgb(200, 100, 50));
  EXPECT_EQ(At(indexed, 1, 0), qRgb(0, 0, 0));
  // Bitmap mode: a set bit is black. Ten pixels need two bytes a row.
  const QImage bitmap = ReadPsd(Psd(10, 1, 1, 0, {QByteArray("\xA0\x40", 2)}, false));
  EXPECT_EQ(At(bitmap, 0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(At(bitmap, 1, 0), qRgb(255, 255, 255));
  EXPECT_EQ(At(bitmap, 2, 0), qRgb(0, 0, 0));
  EXPECT_EQ(At(bitmap, 9, 0), qRgb(0, 0, 0));
}

TEST(PsdReader, RefusesWhatItCannotRead) {
  const QByteArray plane(4, '\x40');
  const struct {
    QByteArray file;
    const char* error;
  } cases[] = {
      {Psd(2, 2, 8, 9, {plane, plane, plane}, false), "Unsupported PSD colour mode"},  // Lab
      {Psd(2, 2, 32, 3, {plane, plane, plane}, false), "Unsupported PSD colour mode"},
      {Psd(2, 2, 8, 3, {plane, plane}, false), "Invalid PSD header"},  // RGB needs three channels
      {Psd(2, 2, 8, 3, {plane, plane, plane}, false).chopped(1), "Truncated PSD file"},
      {Psd(2, 2, 8, 3, {plane, plane, plane}, true).chopped(1), "Truncated PSD file"},
      {Psd(2, 1, 8, 2, {plane.left(2)}, false, 1, QByteArray(100, '\0')), "Invalid PSD palette"},
      {QByteArray("8BPX") + QByteArray(40, '\0'), "Not a PSD file"},
  };
  for (const auto& c : cases) {
    QString error;
    EXPECT_TRUE(ReadPsd(c.file, &error).isNull()) << c.error;
    EXPECT_EQ(error, c.error);
  }
  // A damaged run-length row shows black; the rows around it survive.
  QByteArray damaged = Psd(4, 2, 8, 1, {QByteArray("\x10\x10\x10\x10\x20\x20\x20\x20", 8)}, true);
  damaged[damaged.size() - 2] = char(100);  // the second row's packet claims 101 literal bytes
  const QImage image = ReadPsd(damaged);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(At(image, 0, 0), qRgb(16, 16, 16));
  EXPECT_EQ(At(image, 0, 1), qRgb(0, 0, 0));
}

TEST(PsdReader, RealFilesShowTheirPicture) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  // Both files carry Photoshop's own JPEG thumbnail of the merged picture; the decoded
  // picture scaled down must look like it.
  for (const char* name : {"psd/metadata.psd", "psd/20110626_213900.psd"}) {
    QFile f(FixturesDir() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const qsizetype jpeg = bytes.indexOf(QByteArray("\xFF\xD8\xFF", 3));
    ASSERT_GT(jpeg, 0) << name;
    const QImage thumb = QImage::fromData(bytes.mid(jpeg), "jpeg").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(thumb.isNull()) << name;
    const QImage image = ReadPsd(bytes);
    ASSERT_FALSE(image.isNull()) << name;
    const QImage scaled = image.scaled(thumb.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double diff = 0;
    for (int y = 0; y < thumb.height(); ++y)
      for (int x = 0; x < thumb.width(); ++x) {
        const QRgb a = thumb.pixel(x, y), b = scaled.pixel(x, y);
        diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
      }
    EXPECT_LT(diff / (3.0 * thumb.width() * thumb.height()), 20.0) << name;
  }
}

QByteArray Tga(int type, int depth, int width, int height, int descriptor, const QByteArray& pixels,
               const QByteArray& map = {}, int mapBits = 0) {
  QByteArray h(18, '\0');
  h[1] = map.isEmpty() ? 0 : 1;
  h[2] = char(type);
  const int entries = mapBits ? int(map.size() / ((mapBits + 7) / 8)) : 0;
  h[5] = char(entries & 0xFF);
  h[6] = char(entries >> 8);
  h[7] = char(mapBits);
  h[12] = char(width & 0xFF);
  h[13] = char(width >> 8);
  h[14] = char(height & 0xFF);
  h[15] = char(height >> 8);
  h[16] = char(depth);
  h[17] = char(descriptor);
  return h + map + pixels;
}

QImage ReadTga(const QByteArray& bytes, QString* error = nullptr) {
  QImage image;
  ReadTgaImage(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), image, error);
  return image;
}

TEST(TgaReader, KindsOriginsAndRuns) {
  // 2 x 2, stored bottom row first: blue, white / red, green (BGR bytes).
  const QByteArray bgr("\xFF\x00\x00" "\xFF\xFF\xFF" "\x00\x00\xFF" "\x00\xFF\x00", 12);
  QImage image = ReadTga(Tga(2, 24, 2, 2, 0, bgr));
  ASSERT_EQ(image.size(), QSize(2, 2));
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
  // Top-left origin and right-to-left.
  image = ReadTga(Tga(2, 24, 2, 2, 0x30, bgr));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 255));
  EXPECT_EQ(image.pixel(0, 1), qRgb(0, 255, 0));
  // Run-length 32-bit with alpha: a run of three half-transparent red pixels crossing the
  // row end, then one literal pixel.
  const QByteArray rle = QByteArray("\x82\x00\x00\xFF\x80" "\x00\x00\xFF\x00\xFF", 10);
  image = ReadTga(Tga(10, 32, 2, 2, 0x28, rle));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(image.pixelColor(1, 0).alpha(), 128);
  EXPECT_EQ(image.pixelColor(0, 1).red(), 255);
  EXPECT_EQ(image.pixel(1, 1), qRgba(0, 255, 0, 255));
  // Grey, 16-bit 5-5-5 and colour-mapped.
  EXPECT_EQ(ReadTga(Tga(3, 8, 1, 1, 0, "\x40")).pixel(0, 0), qRgb(64, 64, 64));
  EXPECT_EQ(ReadTga(Tga(2, 16, 1, 1, 0, QByteArray("\x00\x7C", 2))).pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(ReadTga(Tga(1, 8, 1, 1, 0, "\x01", QByteArray("\x00\x00\x00" "\x10\x20\x30", 6), 24)).pixel(0, 0),
            qRgb(0x30, 0x20, 0x10));
}

TEST(TgaReader, RefusesDamagedFiles) {
  const struct {
    QByteArray file;
    const char* error;
  } cases[] = {
      {Tga(2, 24, 2, 2, 0, QByteArray(11, '\0')), "Truncated TGA file"},
      {Tga(10, 24, 2, 2, 0, QByteArray("\x83", 1)), "Truncated TGA file"},
      {Tga(10, 24, 65535, 65535, 0, QByteArray("\xFF\x00\x00\x00", 4)), "Picture too large"},
      {Tga(10, 24, 4000, 4000, 0, QByteArray("\xFF\x00\x00\x00", 4)), "Truncated TGA file"},
      {Tga(2, 12, 2, 2, 0, QByteArray(16, '\0')), "Unsupported TGA file"},
      {Tga(2, 24, 0, 2, 0, QByteArray(16, '\0')), "Invalid TGA header"},
      {QByteArray(10, '\0'), "Not a TGA file"},
  };
  for (const auto& c : cases) {
    QString error;
    EXPECT_TRUE(ReadTga(c.file, &error).isNull()) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(TgaReader, RealFilesAgreeWithQt) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  // The two GIMP files hold the same picture, one raw from the bottom, one run-length
  // encoded from the top; Qt's own plug-in reads the raw one.
  TImageDecoder decoder;
  QImage raw, rle;
  ASSERT_TRUE(decoder.LoadFromFile(FixturesDir() + "/tga/rgb-gimp-2.8.10-bottom-left.tga", raw));
  ASSERT_TRUE(decoder.LoadFromFile(FixturesDir() + "/tga/rgb-gimp-2.8.10-rle-top-left.tga", rle));
  const QImage qt = QImageReader(FixturesDir() + "/tga/rgb-gimp-2.8.10-bottom-left.tga", "tga")
                        .read()
                        .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(qt.isNull());
  EXPECT_EQ(raw, qt);
  EXPECT_EQ(rle, qt);
}

}  // namespace
