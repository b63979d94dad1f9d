// The reduced, abortable decodes of PNG, TIFF and WebP that fast previews use: the size
// they come back at, their pixels against Qt's full decode of the same file scaled down, a
// TIFF's reduced-resolution subfiles, an abort from another thread, and broken files. The
// test files are written by libpng, libtiff and Qt's WebP writer.
#include "loading/U_DecoderPresets.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_ReducedDecode.h"

#include "support/TestFiles.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <png.h>
#include <thread>
#include <tiffio.h>
#include <gtest/gtest.h>

namespace {

const QSize kHint(256, 256);

// A photo-like test picture: smooth gradients, four tinted quadrants and a white mark near
// the top-left corner, so that a mirror, a turn, swapped channels or a shifted scale show.
// With alpha, transparency runs from the left edge (clear) to the right (opaque).
QImage TestPicture(int width, int height, bool alpha = false) {
  QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const bool top = y < height / 2;
    for (int x = 0; x < width; ++x) {
      const bool left = x < width / 2;
      int r = 40 + 150 * x / width, g = 40 + 150 * y / height, b = 120;
      if (top && left) r += 60;
      else if (top) g += 60;
      else if (left) b += 100;
      else r = g = 220;
      if (x >= width / 16 && x < width / 16 + width / 8 && y >= height / 16 && y < height / 8) r = g = b = 255;
      line[x] = qRgba(std::min(r, 255), std::min(g, 255), std::min(b, 255), alpha ? 255 * x / (width - 1) : 255);
    }
  }
  return image;
}

// Qt's full decode of the file, upright, premultiplied, smoothly scaled to size.
QImage QtScaled(const QString& path, QSize size) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QImage full = reader.read();
  if (full.isNull()) return full;
  full.convertTo(full.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  return full.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Qt's full decode of the file averaged in blocks of factor x factor pixels, the blocks at
// the right and bottom edges short: what a reduced decode of a PNG or TIFF stands for.
QImage QtBlockAverage(const QString& path, int factor) {
  QImage full = QImageReader(path).read();
  if (full.isNull()) return full;
  full.convertTo(QImage::Format_ARGB32_Premultiplied);
  const int w = (full.width() + factor - 1) / factor, h = (full.height() + factor - 1) / factor;
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int by = 0; by < h; ++by)
    for (int bx = 0; bx < w; ++bx) {
      double sum[4] = {};
      int n = 0;
      for (int y = by * factor; y < std::min(full.height(), (by + 1) * factor); ++y)
        for (int x = bx * factor; x < std::min(full.width(), (bx + 1) * factor); ++x, ++n) {
          const QRgb p = full.pixel(x, y);
          sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), sum[3] += qAlpha(p);
        }
      out.setPixel(bx, by, qRgba(int(std::lround(sum[0] / n)), int(std::lround(sum[1] / n)),
                                 int(std::lround(sum[2] / n)), int(std::lround(sum[3] / n))));
    }
  return out;
}

// Mean absolute difference per channel, alpha included, of two pictures of the same size.
double MeanDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 1e9;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col)
      sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
             std::abs(qBlue(p[col]) - qBlue(q[col])) + std::abs(qAlpha(p[col]) - qAlpha(q[col]));
  }
  return sum / (4.0 * x.width() * x.height());
}

// --- writers

struct TPngKind {
  int ColourType = PNG_COLOR_TYPE_RGB;
  int Depth = 8;
  bool Interlaced = false;
};

bool WritePng(const QString& path, const QImage& source, TPngKind kind) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const int width = image.width(), height = image.height();
  // Palette pictures: every colour of the (few-coloured) source, transparency in tRNS.
  std::vector<png_color> palette;
  std::vector<png_byte> trans;
  QHash<QRgb, int> index;
  if (kind.ColourType == PNG_COLOR_TYPE_PALETTE)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const QRgb c = image.pixel(x, y);
        if (index.contains(c)) continue;
        if (index.size() == 256) return false;
        index.insert(c, int(palette.size()));
        palette.push_back(png_color{png_byte(qRed(c)), png_byte(qGreen(c)), png_byte(qBlue(c))});
        trans.push_back(png_byte(qAlpha(c)));
      }
  const int channels = kind.ColourType == PNG_COLOR_TYPE_RGB ? 3
                       : kind.ColourType == PNG_COLOR_TYPE_RGBA ? 4
                       : kind.ColourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  const int sampleBytes = kind.Depth / 8;
  std::vector<png_byte> rows(size_t(width) * channels * sampleBytes * height);
  auto put = [&](png_byte*& out, int value) {
    if (sampleBytes == 2) *out++ = png_byte(value);  // v * 257: both bytes alike
    *out++ = png_byte(value);
  };
  for (int y = 0; y < height; ++y) {
    png_byte* out = rows.data() + size_t(y) * width * channels * sampleBytes;
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      const QRgb c = line[x];
      switch (kind.ColourType) {
        case PNG_COLOR_TYPE_PALETTE: *out++ = png_byte(index.value(c)); break;
        case PNG_COLOR_TYPE_GRAY: put(out, qGray(c)); break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: put(out, qGray(c)); put(out, qAlpha(c)); break;
        default:
          put(out, qRed(c)), put(out, qGreen(c)), put(out, qBlue(c));
          if (channels == 4) put(out, qAlpha(c));
      }
    }
  }
  std::vector<png_bytep> pointers(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) pointers[size_t(y)] = rows.data() + size_t(y) * width * channels * sampleBytes;
  FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), kind.Depth, kind.ColourType,
               kind.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) {
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_set_tRNS(png, info, trans.data(), int(trans.size()), nullptr);
  }
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

struct TTiffPage {
  QImage Image;
  bool Reduced = false;   // NewSubfileType: a reduced-resolution version
  int Orientation = 1;
  bool Alpha = false;     // unassociated alpha as a fourth sample
  bool Grey16 = false;    // one 16-bit grey sample
  bool Tiled = false;     // 256 x 256 tiles instead of strips
};

bool WriteTiffPage(TIFF* tif, const TTiffPage& page) {
  const QImage image = page.Image.convertToFormat(QImage::Format_ARGB32);
  const uint32_t width = uint32_t(image.width()), height = uint32_t(image.height());
  const int samples = page.Grey16 ? 1 : page.Alpha ? 4 : 3;
  const int sampleBytes = page.Grey16 ? 2 : 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8 * sampleBytes));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.Grey16 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(page.Orientation));
  if (page.Reduced) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_REDUCEDIMAGE));
  if (page.Alpha) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
  }
  const size_t rowBytes = size_t(width) * samples * sampleBytes;
  std::vector<uint8_t> rows(rowBytes * height);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* out = rows.data() + y * rowBytes;
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(int(y)));
    for (uint32_t x = 0; x < width; ++x) {
      const QRgb c = line[x];
      if (page.Grey16) {
        const uint16_t v = uint16_t(qGray(c) * 257);
        std::memcpy(out, &v, 2);  // libtiff writes in the machine's order and marks it
        out += 2;
        continue;
      }
      *out++ = uint8_t(qRed(c)), *out++ = uint8_t(qGreen(c)), *out++ = uint8_t(qBlue(c));
      if (page.Alpha) *out++ = uint8_t(qAlpha(c));
    }
  }
  if (page.Tiled) {
    const uint32_t tile = 256;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
    std::vector<uint8_t> buffer(size_t(tile) * tile * samples * sampleBytes);
    for (uint32_t ty = 0; ty < height; ty += tile)
      for (uint32_t tx = 0; tx < width; tx += tile) {
        std::fill(buffer.begin(), buffer.end(), 0);
        for (uint32_t y = ty; y < std::min(height, ty + tile); ++y)
          std::memcpy(buffer.data() + (y - ty) * tile * samples * sampleBytes,
                      rows.data() + y * rowBytes + size_t(tx) * samples * sampleBytes,
                      size_t(std::min(tile, width - tx)) * samples * sampleBytes);
        if (TIFFWriteTile(tif, buffer.data(), tx, ty, 0, 0) < 0) return false;
      }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    for (uint32_t y = 0; y < height; ++y)
      if (TIFFWriteScanline(tif, rows.data() + y * rowBytes, y, 0) < 0) return false;
  }
  return TIFFWriteDirectory(tif) != 0;
}

// The chain's pages in order; subIfds are attached to the first page.
bool WriteTiff(const QString& path, const QList<TTiffPage>& chain, const QList<TTiffPage>& subIfds = {}) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) return false;
  bool ok = true;
  for (int i = 0; i < chain.size() && ok; ++i) {
    if (i == 0 && !subIfds.isEmpty()) {
      std::vector<uint64_t> offsets(size_t(subIfds.size()), 0);
      TIFFSetField(tif, TIFFTAG_SUBIFD, uint16_t(subIfds.size()), offsets.data());
    }
    ok = WriteTiffPage(tif, chain[i]);
    // The directories written right after the first are its SubIFDs.
    for (int s = 0; i == 0 && s < subIfds.size() && ok; ++s) ok = WriteTiffPage(tif, subIfds[s]);
  }
  TIFFClose(tif);
  return ok;
}

bool WriteWebp(const QString& path, const QImage& image, int quality) {
  QImageWriter writer(path, "webp");
  writer.setQuality(quality);  // 100: lossless
  return writer.write(image);
}

// A fast-preview decode of path toward hint.
struct TPreview {
  bool Ok = false;
  QImage Image;
  TImageDecoder Decoder;
};
std::unique_ptr<TPreview> FastPreview(const QString& path, QSize hint = kHint) {
  auto p = std::make_unique<TPreview>();
  p->Decoder.Options() = FastPreviewOptions(path);
  p->Ok = p->Decoder.LoadFromFile(path, p->Image, hint);
  return p;
}

// --- the large pictures, written once for the suite

class ReducedDecodeLarge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fDir = new QTemporaryDir;
    const QImage picture = TestPicture(6000, 4000);
    WritePng(Path("large.png"), picture, {});
    WritePng(Path("interlaced.png"), picture, {PNG_COLOR_TYPE_RGB, 8, true});
    WriteTiff(Path("strips.tif"), {{picture}});
    TTiffPage tiled{picture};
    tiled.Tiled = true;
    WriteTiff(Path("tiled.tif"), {tiled});
    WriteWebp(Path("lossy.webp"), picture, 85);
  }
  static void TearDownTestSuite() {
    delete fDir;
    fDir = nullptr;
  }
  static QString Path(const QString& name) { return fDir->filePath(name); }
  static QTemporaryDir* fDir;
};
QTemporaryDir* ReducedDecodeLarge::fDir = nullptr;

TEST_F(ReducedDecodeLarge, PreviewsComeBackNearTheHintWithThePicturesContent) {
  const struct {
    const char* file;
    double tolerance;  // mean difference per channel against Qt's full decode scaled
  } cases[] = {
      {"large.png", 1.5}, {"interlaced.png", 3.0},  // every 8th pixel each way, then averaged
      {"strips.tif", 1.5}, {"tiled.tif", 1.5},      {"lossy.webp", 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = Path(c.file);
    ASSERT_TRUE(QFile::exists(path));
    const auto preview = FastPreview(path);
    ASSERT_TRUE(preview->Ok) << preview->Decoder.LastError().toStdString();
    const QSize size = preview->Image.size();
    // At least the picture's fit into the hint (256 x 171), less than twice that.
    EXPECT_GE(size.width(), 256);
    EXPECT_GE(size.height(), 170);
    EXPECT_LT(size.width(), 512);
    EXPECT_NEAR(double(size.width()) / size.height(), 1.5, 0.02);
    EXPECT_EQ(preview->Image.format(), QImage::Format_RGB32);
    EXPECT_EQ(preview->Decoder.Params().OriginalWidth, 6000);
    EXPECT_EQ(preview->Decoder.Params().OriginalHeight, 4000);
    EXPECT_EQ(preview->Decoder.Params().Width, size.width());
    EXPECT_LT(MeanDifference(preview->Image, QtScaled(path, size)), c.tolerance);
  }
  // The main loader's decode, without the fast preview's options, stays whole.
  TImageDecoder full;
  QImage image;
  ASSERT_TRUE(full.LoadFromFile(Path("large.png"), image, kHint));
  EXPECT_EQ(image.size(), QSize(6000, 4000));
}

// Runs decode on this thread and calls abort from another once the decode has used 15 ms
// of processor time, so that the abort lands among the rows, not before the first. False
// when the decode ended first.
bool AbortMidway(const std::function<void()>& decode, const std::function<void()>& abort) {
  clockid_t clock{};
  if (pthread_getcpuclockid(pthread_self(), &clock) != 0) return false;
  auto cpuMs = [clock] {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  const double start = cpuMs();
  std::atomic<bool> done{false}, fired{false};
  std::thread aborter([&] {
    while (!done) {
      if (cpuMs() - start > 15) {
        abort();
        fired = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  decode();
  done = true;
  aborter.join();
  return fired;
}

TEST_F(ReducedDecodeLarge, AbortFromAnotherThreadStopsTheDecodeMidway) {
  using TReader = TReducedStatus (*)(const QString&, const TReducedRequest&, TReducedPicture&, QString*);
  const struct {
    const char* name;
    TReader reader;
  } cases[] = {{"large.png", DecodePngReduced},
               {"strips.tif", DecodeTiffReduced},
               {"tiled.tif", DecodeTiffReduced},
               {"lossy.webp", DecodeWebpReduced}};
  // A reduction by five: every row decoded, the most work a reduced decode does.
  const QSize hint(1024, 1024);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader itself stops: a finished decode would answer Ok.
    std::atomic<bool> flag{false};
    TReducedRequest request;
    request.Hint = hint;
    request.Abort = &flag;
    TReducedPicture picture;
    QString error;
    TReducedStatus status = TReducedStatus::Ok;
    ASSERT_TRUE(AbortMidway([&] { status = c.reader(Path(c.name), request, picture, &error); }, [&] { flag = true; }))
        << "the decode ended before the abort could reach it";
    EXPECT_EQ(status, TReducedStatus::Aborted);
    EXPECT_TRUE(picture.Image.isNull());

    // Through the decoder, as the fast preview's stop callback calls it.
    TImageDecoder decoder;
    decoder.Options() = FastPreviewOptions(Path(c.name));
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    const QImage before = image;
    bool ok = true;
    ASSERT_TRUE(AbortMidway([&] { ok = decoder.LoadFromFile(Path(c.name), image, hint); }, [&] { decoder.Abort(); }));
    EXPECT_FALSE(ok);
    EXPECT_EQ(decoder.LastErrorKind(), TDecodeError::Aborted);
    EXPECT_EQ(image, before) << "nothing delivered";
    decoder.ResetAbort();
    EXPECT_TRUE(decoder.LoadFromFile(Path(c.name), image, hint)) << "usable again after ResetAbort";
  }
}

// Every kind of pixel the readers turn into 0xAARRGGBB, at an odd size and a factor of 3,
// so that the partial blocks at the right and bottom edges count too.
TEST(ReducedDecode, PixelKindsMatchQtsDecode) {
  QTemporaryDir dir;
  const QSize hint(64, 64);
  const QImage opaque = TestPicture(203, 194), clear = TestPicture(203, 194, true);
  QImage few = clear;  // a palette's worth of colours, alpha among them
  for (int y = 0; y < few.height(); ++y)
    for (int x = 0; x < few.width(); ++x) {
      const QRgb c = few.pixel(x, y);
      few.setPixel(x, y, qRgba(qRed(c) & 0xC0, qGreen(c) & 0xC0, qBlue(c) & 0xC0, qAlpha(c) & 0xC0));
    }
  struct TCase {
    const char* name;
    std::function<bool(const QString&)> write;
  };
  const TCase cases[] = {
      {"rgba.png", [&](const QString& p) { return WritePng(p, clear, {PNG_COLOR_TYPE_RGBA}); }},
      {"rgb16.png", [&](const QString& p) { return WritePng(p, opaque, {PNG_COLOR_TYPE_RGB, 16}); }},
      {"grey.png", [&](const QString& p) { return WritePng(p, opaque, {PNG_COLOR_TYPE_GRAY}); }},
      {"greyalpha16.png", [&](const QString& p) { return WritePng(p, clear, {PNG_COLOR_TYPE_GRAY_ALPHA, 16}); }},
      {"palette.png", [&](const QString& p) { return WritePng(p, few, {PNG_COLOR_TYPE_PALETTE}); }},
      // Factor 3: passes 1 to 5 give every second pixel each way, averaged down to 68 x 65.
      {"interlaced-rgba.png", [&](const QString& p) { return WritePng(p, clear, {PNG_COLOR_TYPE_RGBA, 8, true}); }},
      {"rgba.tif", [&](const QString& p) { return WriteTiff(p, {{clear, false, 1, true}}); }},
      {"grey16.tif", [&](const QString& p) { return WriteTiff(p, {{opaque, false, 1, false, true}}); }},
      {"turned6.tif", [&](const QString& p) { return WriteTiff(p, {{opaque, false, 6}}); }},
      {"turned3.tif", [&](const QString& p) { return WriteTiff(p, {{opaque, false, 3}}); }},
      {"lossless-alpha.webp", [&](const QString& p) { return WriteWebp(p, clear, 100); }},
      {"lossy-alpha.webp", [&](const QString& p) { return WriteWebp(p, clear, 90); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(c.name);
    ASSERT_TRUE(c.write(path));
    const auto preview = FastPreview(path, hint);
    ASSERT_TRUE(preview->Ok) << preview->Decoder.LastError().toStdString();
    const QImage reference = QtScaled(path, preview->Image.size());
    ASSERT_FALSE(reference.isNull());
    EXPECT_EQ(preview->Image.hasAlphaChannel(), reference.hasAlphaChannel());
    const bool turned = QString(c.name).startsWith("turned6");
    EXPECT_EQ(preview->Image.size(), turned ? QSize(65, 68) : QSize(68, 65));
    // Interlaced: point samples on a grid of two, averaged, against true averages.
    EXPECT_LT(MeanDifference(preview->Image, reference), QString(c.name).startsWith("interlaced") ? 3.0 : 1.5);
  }
}

// A TIFF shrunk tenfold in strips of two rows is read one row in eight; the last block of
// rows, whole or down to one or two rows, still gives its row of the preview.
TEST(ReducedDecode, SampledTiffRowsStandForTheirBlocks) {
  QTemporaryDir dir;
  for (const int height : {800, 805, 802, 801}) {
    SCOPED_TRACE(height);
    const QString path = dir.filePath(QString("sampled%1.tif").arg(height));
    ASSERT_TRUE(WriteTiff(path, {{TestPicture(1000, height)}}));
    const auto preview = FastPreview(path, QSize(100, 100));
    ASSERT_TRUE(preview->Ok) << preview->Decoder.LastError().toStdString();
    EXPECT_EQ(preview->Image.size(), QSize(100, (height + 9) / 10));
    EXPECT_LT(MeanDifference(preview->Image, QtBlockAverage(path, 10)), 2.0);
  }
}

// Which directory a TIFF's preview comes from, told by the colour each one is filled with.
TEST(ReducedDecode, TiffTakesTheSmallestReducedSubfileThatCoversTheHint) {
  QTemporaryDir dir;
  auto flat = [](int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
  };
  const QColor mainColour(20, 20, 200), green(20, 200, 20), red(200, 20, 20), yellow(220, 220, 20),
      magenta(200, 20, 200), cyan(20, 200, 200);
  // Main 1600 x 1200; reduced 400 x 300 and 200 x 150 in the chain; a second page of
  // another picture (not reduced); a reduced subfile of the wrong shape; a SubIFD 320 x 240.
  const QString path = dir.filePath("pages.tif");
  ASSERT_TRUE(WriteTiff(path,
                        {{flat(1600, 1200, mainColour)},
                         {flat(400, 300, green), true},
                         {flat(200, 150, red), true},
                         {flat(300, 225, magenta)},
                         {flat(400, 100, cyan), true}},
                        {{flat(320, 240, yellow), true}}));
  const struct {
    int hint;
    QColor expected;
  } cases[] = {{128, red}, {256, yellow}, {350, green}, {500, mainColour}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    const auto preview = FastPreview(path, QSize(c.hint, c.hint));
    ASSERT_TRUE(preview->Ok) << preview->Decoder.LastError().toStdString();
    EXPECT_EQ(preview->Image.pixelColor(preview->Image.width() / 2, preview->Image.height() / 2), c.expected);
    EXPECT_GE(std::max(preview->Image.width(), preview->Image.height()), c.hint);
    EXPECT_EQ(preview->Decoder.Params().OriginalWidth, 1600) << "the picture's own size";
  }
}

TEST(ReducedDecode, BrokenFilesFailCleanly) {
  QTemporaryDir dir;
  const QImage picture = TestPicture(300, 200);
  const QString png = dir.filePath("source.png"), tif = dir.filePath("source.tif"), webp = dir.filePath("source.webp");
  ASSERT_TRUE(WritePng(png, picture, {}));
  ASSERT_TRUE(WriteTiff(tif, {{picture}}));
  ASSERT_TRUE(WriteWebp(webp, picture, 80));
  for (const QString& source : {png, tif, webp}) {
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString ext = source.section('.', -1);
    SCOPED_TRACE(ext.toStdString());
    // Cut short: inside the picture data, inside the header.
    for (const QByteArray& cut : {bytes.left(bytes.size() * 2 / 3), bytes.left(40)}) {
      const auto preview = FastPreview(WriteFile(dir, "cut." + ext, cut));
      EXPECT_FALSE(preview->Ok);
      EXPECT_EQ(preview->Decoder.LastErrorKind(), TDecodeError::Format);
      EXPECT_FALSE(preview->Decoder.LastError().isEmpty());
      EXPECT_TRUE(preview->Image.isNull());
    }
    // Damaged throughout: refused, or a picture of the right size, never a crash.
    QByteArray corrupt = bytes;
    for (qsizetype i = 64; i < corrupt.size(); i += 97) corrupt[i] = char(corrupt[i] ^ 0x5A);
    const auto preview = FastPreview(WriteFile(dir, "corrupt." + ext, corrupt));
    if (preview->Ok) EXPECT_EQ(preview->Image.size(), QSize(300, 200));
    else EXPECT_FALSE(preview->Decoder.LastError().isEmpty());
  }
}

// Files from other programs: what Qt makes of them, the reduced readers make of them too.
TEST(ReducedDecode, FixturesAgreeWithQt) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  int seen = 0;
  for (const char* folder : {"png", "tiff", "webp"})
    for (const QFileInfo& info : QDir(FixturesDir() + "/" + folder).entryInfoList(QDir::Files)) {
      SCOPED_TRACE(info.fileName().toStdString());
      const auto preview = FastPreview(info.filePath(), QSize(24, 24));
      ASSERT_TRUE(preview->Ok) << preview->Decoder.LastError().toStdString();
      // libwebp scales evenly; the others average whole blocks.
      const QImage reference =
          QString(folder) == "webp"
              ? QtScaled(info.filePath(), preview->Image.size())
              : QtBlockAverage(info.filePath(), ReductionFactor(QImageReader(info.filePath()).size(), QSize(24, 24)));
      EXPECT_LT(MeanDifference(preview->Image, reference), 1.5);
      // The colour profile comes along, for the colour management to convert.
      EXPECT_EQ(preview->Image.colorSpace(), QImageReader(info.filePath()).read().colorSpace());
      ++seen;
    }
  EXPECT_GE(seen, 5);
}

TEST(ReducedDecode, ReductionFactorKeepsThePictureAtLeastItsFit) {
  const struct {
    QSize size, hint;
    int factor;
  } cases[] = {
      {{6000, 4000}, {256, 256}, 23},  // 261 x 174 still covers 256 x 171
      {{6000, 4000}, {250, 0}, 24},    // an exact fit
      {{4000, 6000}, {256, 256}, 23},
      {{300, 200}, {256, 256}, 1},
      {{100, 100}, {256, 256}, 1},
      {{6000, 4000}, {0, 0}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ReductionFactor(c.size, c.hint), c.factor) << c.size.width() << "/" << c.hint.width();
}

// Blocks of every width, from a single pixel to wider than the 256 that two channels to a
// word can sum, average a flat colour back to itself, the short edge blocks included.
TEST(ReducedDecode, RowReducerKeepsAFlatColourAtEveryBlockWidth) {
  for (const int factor : {1, 3, 256, 257, 300}) {
    for (const bool swap : {false, true}) {
      SCOPED_TRACE(factor);
      const int width = 2 * factor + 1, height = factor + 1;
      const std::vector<quint32> row(size_t(width), qRgba(200, 100, 50, 255));
      TRowReducer reducer(width, height, factor, true);
      for (int y = 0; y < height; ++y) reducer.AddRow(row.data(), swap);
      const QImage out = reducer.Take();
      ASSERT_EQ(out.size(), QSize(3, 2));
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out.pixel(x, y), swap ? qRgba(50, 100, 200, 255) : qRgba(200, 100, 50, 255));
    }
  }
}

}  // namespace
