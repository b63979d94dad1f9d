#pragma once
// The benchmarks' corpus of camera JPEGs: real photographs from Debian's mate-backgrounds
// package (install it with `apt-get install mate-backgrounds`), each made camera-sized
// (6000 x 4000 with a little sensor-like noise), encoded at quality 92 with an EXIF block and
// a 160 x 120 EXIF thumbnail as cameras write them. The photographs are used in turn, the
// second round mirrored, so any number of distinct files can be made.
// VELKORA_BENCH_CORPUS=<folder> keeps the generated corpus there for later runs.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <cstring>
#include <memory>
#include <turbojpeg.h>

namespace bench {

inline const char* const kBackgrounds = "/usr/share/backgrounds/mate/nature";

// Where the corpus is made: VELKORA_BENCH_CORPUS when set (kept between runs), else a
// folder inside the run's temporary folder.
inline QString CorpusFolder(const QTemporaryDir& runDir) {
  const QString folder = qEnvironmentVariableIsEmpty("VELKORA_BENCH_CORPUS")
                             ? runDir.filePath("corpus")
                             : qEnvironmentVariable("VELKORA_BENCH_CORPUS");
  QDir().mkpath(folder);
  return folder;
}

// One figure: what, the ratio, its limit, and the two times it was made from.
inline void PrintRatio(const char* what, double ratio, const char* limit, double ours, double reference) {
  std::printf("  %-58s %6.3f   (%s; %.2f ms vs %.1f ms)\n", what, ratio, limit, ours, reference);
}

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray Compress(const QImage& rgb32, int quality, int subsampling) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb32.constBits(), rgb32.width(), int(rgb32.bytesPerLine()), rgb32.height(),
              TJPF_BGRX, &out, &size, subsampling, quality, TJFLAG_ACCURATEDCT);
  QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// The EXIF block a camera writes: IFD0 with make, model and date, the exposure directory,
// and IFD1 with a 160 x 120 JPEG thumbnail.
inline QByteArray CameraExif(const QImage& picture) {
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Canon";
  exif["Exif.Image.Model"] = "Canon EOS 6D";
  exif["Exif.Image.Orientation"] = uint16_t(1);
  exif["Exif.Image.DateTime"] = "2024:05:06 07:08:09";
  exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
  exif["Exif.Photo.FNumber"] = Exiv2::URational(56, 10);
  exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(200);
  exif["Exif.Photo.PixelXDimension"] = uint32_t(picture.width());
  exif["Exif.Photo.PixelYDimension"] = uint32_t(picture.height());
  const QImage small = picture.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QByteArray thumb = Compress(small.convertToFormat(QImage::Format_RGB32), 85, TJSAMP_422);
  Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.constData()),
                                          long(thumb.size()));
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

inline QByteArray WithApp1(const QByteArray& jpeg, const QByteArray& tiff) {
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  const int length = int(payload.size()) + 2;
  QByteArray segment("\xFF\xE1", 2);
  segment += char(length >> 8);
  segment += char(length & 0xFF);
  return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// count camera JPEGs named IMG_1.JPG ... in folder, made once and reused when present.
// Empty when the photographs are not installed.
inline QStringList BuildCorpus(const QString& folder, int count) {
  QStringList existing;
  for (int i = 1; i <= count && QFile::exists(folder + "/IMG_" + QString::number(i) + ".JPG"); ++i)
    existing << folder + "/IMG_" + QString::number(i) + ".JPG";
  if (existing.size() == count) return existing;
  QStringList sources;
  for (const QString& name : QDir(kBackgrounds).entryList({"*.jpg"}, QDir::Files, QDir::Name)) {
    const QImage probe(QString(kBackgrounds) + "/" + name);
    if (!probe.isNull() && probe.width() >= 1600) sources << QString(kBackgrounds) + "/" + name;
  }
  QStringList out;
  if (sources.isEmpty()) return out;
  QRandomGenerator rng(7);
  for (int n = 0; n < count; ++n) {
    QImage photo(sources[n % sources.size()]);
    if ((n / sources.size()) % 2 == 1) photo = photo.mirrored(true, false);
    // Crop to 3:2 and bring to the size of a 24-megapixel sensor.
    const int h = std::min(photo.height(), photo.width() * 2 / 3), w = h * 3 / 2;
    photo = photo.copy((photo.width() - w) / 2, (photo.height() - h) / 2, w, h)
                .scaled(6000, 4000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
    // The fine grain of a camera at base sensitivity: luminance noise of about 2.5 levels,
    // a little colour noise. It gives the files the size cameras write at this quality.
    for (int y = 0; y < photo.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
      for (int x = 0; x < photo.width(); ++x) {
        const quint32 bits = rng.generate();
        const int d = int(bits % 9) - 4;
        auto c = [&](int v, int shift) { return std::clamp(v + d + int(bits >> shift & 3) - 1, 0, 255); };
        const QRgb p = line[x];
        line[x] = qRgb(c(qRed(p), 8), c(qGreen(p), 12), c(qBlue(p), 16));
      }
    }
    const QByteArray jpeg = WithApp1(Compress(photo, 92, TJSAMP_422), CameraExif(photo));
    const QString path = folder + "/IMG_" + QString::number(n + 1) + ".JPG";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size()) return {};
    out << path;
  }
  return out;
}

// Peak and current resident memory from /proc, in kilobytes.
inline long StatusKb(const char* key) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qsizetype(strlen(key))).trimmed().split(' ').value(0).toLong();
  return -1;
}

// The reference every loading benchmark measures against: the file read into memory and
// decoded by TurboJPEG into a new buffer, as a decode into a new picture needs one.
inline void BareTurboJpeg(const QString& path) {
  const QByteArray data = ReadAll(path);
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(data.constData()),
                      static_cast<unsigned long>(data.size()), &w, &h, &sub, &cs);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size_t(w) * size_t(h) * 4]);
  tjDecompress2(tj, reinterpret_cast<const unsigned char*>(data.constData()),
                static_cast<unsigned long>(data.size()), buffer.get(), w, w * 4, h, TJPF_BGRX, 0);
  tjDestroy(tj);
}

}  // namespace bench
