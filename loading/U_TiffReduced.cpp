// The TIFF side of the reduced decodes: a reduced-resolution subfile when the file holds a
// fitting one, else the main picture band by band (see U_ReducedDecode.h).

#include "loading/U_BitmapOps.h"
#include "loading/U_ReducedDecode.h"

#include <QColorSpace>
#include <QFile>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <tiffio.h>

namespace {

// A band of rows is a strip or a row of tiles, but never more than this many bytes of
// RGBA: a file stored as one huge strip is then read in parts.
constexpr quint64 kMaxBandBytes = 32ULL << 20;
// A picture shrunk this much or more, stored in strips no higher, is read one row in this
// many: the row at kSampleOffset of every eight.
constexpr uint32_t kSampleStep = 8, kSampleOffset = 3;
// Directories looked at for reduced subfiles; a longer chain is not a photo's.
constexpr int kMaxDirectories = 64;

struct TTiffHandle {
  TIFF* Tif = nullptr;
  QString Error;  // libtiff's first error message
  ~TTiffHandle() {
    if (Tif) TIFFClose(Tif);
  }
};

int TiffError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* handle = static_cast<TTiffHandle*>(user);
  if (handle->Error.isEmpty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    handle->Error = QString::fromLocal8Bit(text);
  }
  return 1;  // handled: nothing goes to standard error
}

int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

int Orientation(TIFF* tif) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

QSize StoredSize(TIFF* tif) {
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0 || width > 1'000'000 || height > 1'000'000) return {};
  return QSize(int(width), int(height));
}

QSize Upright(QSize stored, int orientation) {
  return OrientationSwapsAxes(orientation) ? stored.transposed() : stored;
}

// At least as large as its fit into hint.
bool Covers(QSize size, QSize hint) {
  return (hint.width() > 0 && size.width() >= hint.width()) ||
         (hint.height() > 0 && size.height() >= hint.height());
}

// The current directory, band by band (or row by sampled row) through libtiff's RGBA reader,
// reduced by factor.
TReducedStatus ReadReduced(TTiffHandle& handle, int factor, const std::atomic<bool>* abort, QImage& image,
                           QString* error) {
  TIFF* tif = handle.Tif;
  auto fail = [&](TReducedStatus status, const QString& text) {
    if (error) *error = handle.Error.isEmpty() ? text : handle.Error;
    return status;
  };
  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif, message)) return fail(TReducedStatus::NotHandled, QString::fromLocal8Bit(message));
  TIFFRGBAImage rgba{};
  if (!TIFFRGBAImageBegin(&rgba, tif, 1, message)) return fail(TReducedStatus::Failed, QString::fromLocal8Bit(message));
  struct TEnd {
    TIFFRGBAImage* Image;
    ~TEnd() { TIFFRGBAImageEnd(Image); }
  } end{&rgba};
  // Rows as stored; the orientation is applied to the small picture afterwards.
  rgba.req_orientation = rgba.orientation;
  const uint32_t width = rgba.width, height = rgba.height;
  if (!DecodeSizeAllowed(width, height)) return fail(TReducedStatus::Failed, QStringLiteral("Picture too large"));
  uint32_t band = 0;
  const bool tiled = TIFFIsTiled(tif);
  if (tiled) TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
  else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
  band = std::clamp<uint32_t>(band, 1, height);
  // Every eighth row alone, when reading one costs no more than its own short strip.
  const uint32_t block = uint32_t(factor);
  const bool sampled = !tiled && block >= kSampleStep && band <= kSampleStep;
  if (sampled) band = 1;
  band = uint32_t(std::min<quint64>(band, std::max<quint64>(1, kMaxBandBytes / (quint64(width) * 4))));
  // The rows read: all of them, or in each block of factor rows the fourth of every eight.
  std::vector<uint32_t> rows;
  uint32_t perBlock = block;
  if (sampled) {
    perBlock = (block - kSampleOffset + kSampleStep - 1) / kSampleStep;
    for (uint32_t top = 0; top < height; top += block)
      for (uint32_t y = top + kSampleOffset; y < std::min(height, top + block); y += kSampleStep) rows.push_back(y);
    // A last block too short for its fourth row still gives one.
    const uint32_t lastTop = (height - 1) / block * block;
    if (rows.empty() || rows.back() < lastTop) rows.push_back(lastTop + (height - lastTop) / 2);
  }
  const uint32_t rowCount = sampled ? uint32_t(rows.size()) : height;
  std::vector<uint32_t> raster;
  TRowReducer reducer(int(width), int(rowCount), factor, rgba.alpha != 0, int(perBlock));
  try {
    raster.resize(size_t(width) * band);
  } catch (const std::bad_alloc&) {
    return fail(TReducedStatus::Failed, QStringLiteral("Out of memory"));
  }
  if (!reducer.Valid()) return fail(TReducedStatus::Failed, QStringLiteral("Out of memory"));
  for (uint32_t i = 0; i < rowCount; i += band) {
    if (abort && abort->load(std::memory_order_relaxed)) {
      if (error) *error = QStringLiteral("Aborted");
      return TReducedStatus::Aborted;
    }
    const uint32_t y = sampled ? rows[i] : i;
    const uint32_t count = std::min(band, rowCount - i);
    rgba.row_offset = int(y);
    rgba.col_offset = 0;
    if (!TIFFRGBAImageGet(&rgba, raster.data(), width, count))
      return fail(TReducedStatus::Failed, QStringLiteral("Cannot read the TIFF data"));
    for (uint32_t r = 0; r < count; ++r) reducer.AddRow(raster.data() + size_t(r) * width, true);
  }
  image = reducer.Take();
  return TReducedStatus::Ok;
}

}  // namespace

TReducedStatus DecodeTiffReduced(const QString& path, const TReducedRequest& request,
                                 TReducedPicture& picture, QString* error) {
  TTiffHandle handle;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &handle);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, &handle);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(256) << 20);
  // Read, not mapped: a mapped file that shrinks under the reader (a copy still being
  // written) would end the process with SIGBUS.
  handle.Tif = TIFFOpenExt(QFile::encodeName(path).constData(), "rm", options);
  TIFFOpenOptionsFree(options);
  auto fail = [&](const QString& text) {
    if (error) *error = handle.Error.isEmpty() ? text : handle.Error;
    return TReducedStatus::Failed;
  };
  if (!handle.Tif) return fail(QStringLiteral("Invalid TIFF file"));
  const QSize stored = StoredSize(handle.Tif);
  if (!stored.isValid()) return fail(QStringLiteral("Invalid TIFF file"));
  const int orientation = Orientation(handle.Tif);
  const QSize upright = Upright(stored, orientation);
  const uint64_t mainOffset = TIFFCurrentDirOffset(handle.Tif);
  // The picture's colour profile, which a reduced page shares even when it carries none.
  QColorSpace space;
  uint32_t iccLength = 0;
  void* icc = nullptr;
  if (TIFFGetField(handle.Tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0)
    space = QColorSpace::fromIccProfile(QByteArray(static_cast<const char*>(icc), qsizetype(iccLength)));

  // The smallest reduced-resolution version of the picture that still covers the hint:
  // a scanner's or an editor's preview page, an EXIF-style thumbnail directory, a SubIFD.
  uint64_t bestOffset = mainOffset;
  QSize best = upright;
  int bestOrientation = orientation;
  auto consider = [&] {
    uint32_t kind = 0;
    if (!TIFFGetField(handle.Tif, TIFFTAG_SUBFILETYPE, &kind) || !(kind & FILETYPE_REDUCEDIMAGE)) return;
    uint16_t own = 0;
    const int turn = TIFFGetField(handle.Tif, TIFFTAG_ORIENTATION, &own) && own >= 1 && own <= 8 ? own : orientation;
    const QSize size = Upright(StoredSize(handle.Tif), turn);
    // The same picture: its proportions within a few per cent of the main one's.
    if (!size.isValid() || size.width() >= best.width() || !Covers(size, request.Hint) ||
        std::abs(double(size.width()) * upright.height() - double(size.height()) * upright.width()) >
            0.03 * double(upright.width()) * size.height())
      return;
    char message[1024];
    if (!TIFFRGBAImageOK(handle.Tif, message)) return;
    bestOffset = TIFFCurrentDirOffset(handle.Tif);
    best = size;
    bestOrientation = turn;
  };
  if (Covers(upright, request.Hint) && ReductionFactor(upright, request.Hint) > 1) {
    std::vector<uint64_t> subIfds;
    uint16_t count = 0;
    uint64_t* offsets = nullptr;
    if (TIFFGetField(handle.Tif, TIFFTAG_SUBIFD, &count, &offsets) && offsets)
      subIfds.assign(offsets, offsets + count);
    for (int i = 1; i < kMaxDirectories && TIFFReadDirectory(handle.Tif); ++i) consider();
    for (size_t i = 0; i < subIfds.size() && i < size_t(kMaxDirectories); ++i)
      if (TIFFSetSubDirectory(handle.Tif, subIfds[i])) consider();
    // A damaged later directory spoils nothing of the main picture.
    handle.Error.clear();
    if (!TIFFSetSubDirectory(handle.Tif, bestOffset)) return fail(QStringLiteral("Invalid TIFF file"));
  }

  QImage image;
  const TReducedStatus status =
      ReadReduced(handle, ReductionFactor(best, request.Hint), request.Abort, image, error);
  if (status != TReducedStatus::Ok) return status;
  if (request.ApplyOrientation) ApplyExifOrientation(image, bestOrientation);
  if (space.isValid()) image.setColorSpace(space);
  picture.Image = std::move(image);
  picture.Stored = stored;
  picture.Orientation = orientation;
  return TReducedStatus::Ok;
}
