#include "loading/U_RawDecoder.h"

#include "loading/U_BitmapOps.h"

#include <QFile>
#include <QFileInfo>
#include <cstdarg>
#include <libraw/libraw.h>
#include <tiffio.h>
#include <vector>

namespace {

// LibRaw refuses raw buffers above this; its own default lets a forged file take 2 GB.
constexpr unsigned kMaxRawMemoryMb = 1024;

void OnDataError(void* data, const char*, const int) { static_cast<TRawDecoder*>(data)->NoteDataError(); }
void IgnoreMemoryError(void*, const char*, const char*) {}

int Progress(void* data, enum LibRaw_progress, int, int) {
  return static_cast<const TRawDecoder*>(data)->CancelRequested() ? 1 : 0;
}

QString LibRawError(int code) { return QString::fromLatin1(libraw_strerror(code)); }

// Directories looked at in a TIFF-structured file; a camera's file has a handful.
constexpr int kMaxDirectories = 64;

int QuietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Every strip or tile of the current directory lies wholly inside the file, when it holds a
// full-resolution picture; reduced ones (previews, thumbnails) are not looked at.
bool ChunksInsideFile(TIFF* tif, qint64 fileSize) {
  uint32_t subfileType = 0;
  TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfileType);
  if (subfileType & FILETYPE_REDUCEDIMAGE) return true;
  const uint32_t chunks = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (uint32_t i = 0; i < chunks; ++i) {
    int offsetError = 0, countError = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &offsetError);
    const uint64_t count = TIFFGetStrileByteCountWithErr(tif, i, &countError);
    if (offsetError || countError || offset == 0 || count == 0 || offset >= uint64_t(fileSize) ||
        count > uint64_t(fileSize) - offset)
      return false;
  }
  return true;
}

// The raw data that a TIFF-structured file (DNG, NEF, ARW, CR2...) announces is in the
// file: every strip and tile of every full-resolution directory, in the chain and in the
// SubIFDs. LibRaw reads what lies past the end as zeros, and some of its readers (the
// lossless JPEG tiles of a DNG) stop without an error: a file cut short or whose offsets
// point past its end would be developed into a black picture. Files that are no TIFF, and
// directories libtiff cannot read (a CR2's raw directory has no size), are left to LibRaw.
bool TiffRawDataInsideFile(const QString& path, qint64 fileSize) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(64) << 20);
  // Read, not mapped: a file that shrinks under a mapping ends the process with SIGBUS.
  TIFF* tif = TIFFOpenExt(QFile::encodeName(path).constData(), "rm", options);
  TIFFOpenOptionsFree(options);
  if (!tif) return true;
  struct TCloser {
    TIFF* Tif;
    ~TCloser() { TIFFClose(Tif); }
  } closer{tif};
  std::vector<toff_t> subIfds;
  int directories = 0;
  do {
    if (!ChunksInsideFile(tif, fileSize)) return false;
    uint16_t count = 0;
    toff_t* offsets = nullptr;
    if (TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &offsets) && offsets)
      subIfds.insert(subIfds.end(), offsets, offsets + count);
  } while (++directories < kMaxDirectories && TIFFReadDirectory(tif));
  for (size_t i = 0; i < subIfds.size() && i < size_t(kMaxDirectories); ++i)
    if (TIFFSetSubDirectory(tif, subIfds[i]) && !ChunksInsideFile(tif, fileSize)) return false;
  return true;
}

// LibRaw's flip: bit 2 transposes, bit 1 flips vertically, bit 0 horizontally.
int FlipToOrientation(int flip) {
  static const int kOrientation[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return flip >= 0 && flip < 8 ? kOrientation[flip] : 1;
}

}  // namespace

TRawDecoder::TRawDecoder() : fRaw(std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE)) {
  fRaw->set_dataerror_handler(OnDataError, this);
  fRaw->set_memerror_handler(IgnoreMemoryError, nullptr);
  fRaw->set_progress_handler(Progress, this);
}

TRawDecoder::~TRawDecoder() = default;

void TRawDecoder::Cancel() {
  fCancel = true;
  fRaw->setCancelFlag();
}

void TRawDecoder::ResetCancel() {
  fRaw->clearCancelFlag();
  fCancel = false;
}

void TRawDecoder::Close() {
  fRaw->recycle();
  fPath.clear();
  fThumbUnpacked = false;
  fDataChecked = TDataCheck::NotYet;
}

bool TRawDecoder::RawDataInFile() const {
  if (fDataChecked == TDataCheck::NotYet) {
    // Where LibRaw starts reading (for tiles: their table) and the first piece it reads.
    const auto& unpacker = fRaw->get_internal_data_pointer()->unpacker_data;
    const bool start = unpacker.data_offset < fFileSize &&
                       (unpacker.data_size <= 0 || unpacker.data_offset + INT64(unpacker.data_size) <= fFileSize);
    fDataChecked = start && TiffRawDataInsideFile(fPath, fFileSize) ? TDataCheck::Inside : TDataCheck::Missing;
  }
  return fDataChecked == TDataCheck::Inside;
}

bool TRawDecoder::Open(const QString& path, QString* error) {
  const QFileInfo fi(path);
  const qint64 size = fi.size();
  const qint64 time = fi.lastModified().toMSecsSinceEpoch();
  if (!fPath.isEmpty() && fPath == path && size == fFileSize && time == fFileTime) return true;
  Close();
  int rc = LIBRAW_UNSPECIFIED_ERROR;
  try {
    rc = fRaw->open_file(QFile::encodeName(path).constData());
  } catch (...) {
  }
  if (rc != LIBRAW_SUCCESS) {
    fRaw->recycle();
    if (error) *error = LibRawError(rc);
    return false;
  }
  fPath = path;
  fFileSize = size;
  fFileTime = time;
  return true;
}

QSize TRawDecoder::SensorSize() const {
  if (!IsOpen()) return {};
  return QSize(fRaw->imgdata.sizes.width, fRaw->imgdata.sizes.height);
}

QSize TRawDecoder::OutputSize() const {
  const QSize s = SensorSize();
  return OrientationSwapsAxes(Orientation()) ? s.transposed() : s;
}

int TRawDecoder::Orientation() const {
  return IsOpen() ? FlipToOrientation(fRaw->imgdata.sizes.flip) : 1;
}

bool TRawDecoder::Thumbnail(TThumbnail& thumbnail, QString* error) {
  thumbnail = TThumbnail();
  if (!IsOpen()) return false;
  const libraw_thumbnail_t& t = fRaw->imgdata.thumbnail;
  if (!fThumbUnpacked) {
    // A length beyond the file is a damaged directory; LibRaw would try to allocate it.
    if (t.tlength == 0 || qint64(t.tlength) > fFileSize) {
      if (error) *error = QStringLiteral("No embedded preview");
      return false;
    }
    int rc = LIBRAW_UNSPECIFIED_ERROR;
    try {
      rc = fRaw->unpack_thumb();
    } catch (...) {
    }
    if (rc != LIBRAW_SUCCESS) {
      if (error) *error = LibRawError(rc);
      return false;
    }
    fThumbUnpacked = true;
  }
  if (!t.thumb || t.tlength == 0) return false;
  if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
    thumbnail.Jpeg = reinterpret_cast<const uchar*>(t.thumb);
    thumbnail.JpegLength = t.tlength;
    return true;
  }
  if (t.tformat == LIBRAW_THUMBNAIL_BITMAP && (t.tcolors == 3 || t.tcolors == 1) &&
      DecodeSizeAllowed(t.twidth, t.theight) &&
      qint64(t.twidth) * t.theight * t.tcolors <= qint64(t.tlength)) {
    const QImage view(reinterpret_cast<const uchar*>(t.thumb), t.twidth, t.theight,
                      t.twidth * t.tcolors,
                      t.tcolors == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    thumbnail.Bitmap = view.convertToFormat(QImage::Format_RGB32);
    return !thumbnail.Bitmap.isNull();
  }
  if (error) *error = QStringLiteral("Unsupported embedded preview");
  return false;
}

bool TRawDecoder::DevelopedSize(bool halfSize, bool applyOrientation, QSize& size) const {
  size = QSize();
  if (!IsOpen()) return false;
  const libraw_image_sizes_t& s = fRaw->imgdata.sizes;
  if (!DecodeSizeAllowed(s.raw_width, s.raw_height) || !DecodeSizeAllowed(s.width, s.height)) return false;
  if (!RawDataInFile()) return false;
  // Half size halves only mosaic data; data with full colour per pixel keeps its size.
  const int shrink = halfSize && fRaw->imgdata.idata.filters ? 1 : 0;
  size = QSize((s.width + shrink) >> shrink, (s.height + shrink) >> shrink);
  if (applyOrientation && OrientationSwapsAxes(Orientation())) size.transpose();
  return true;
}

TRawStatus TRawDecoder::Develop(bool halfSize, bool cameraWhiteBalance, bool applyOrientation,
                                QImage& image, QString* error) {
  image = QImage();
  if (!IsOpen()) return TRawStatus::Failed;
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    const bool aborted = fCancel.load();
    Close();
    return aborted ? TRawStatus::Aborted : TRawStatus::Failed;
  };
  const libraw_image_sizes_t& s = fRaw->imgdata.sizes;
  if (!DecodeSizeAllowed(s.raw_width, s.raw_height) || !DecodeSizeAllowed(s.width, s.height))
    return fail(QStringLiteral("Picture too large"));
  libraw_output_params_t& p = fRaw->imgdata.params;
  p.half_size = halfSize ? 1 : 0;
  p.use_camera_wb = cameraWhiteBalance ? 1 : 0;
  p.output_bps = 8;
  p.user_flip = applyOrientation ? -1 : 0;
  p.max_raw_memory_mb = kMaxRawMemoryMb;
  if (fCancel) return fail(QStringLiteral("Aborted"));

  // Raw data beyond the end of the file (a file cut short, or one whose data lies
  // elsewhere) would be read as zeros: a black picture that is no picture of the photo.
  if (!RawDataInFile()) return fail(QStringLiteral("The raw data lies beyond the end of the file"));

  int rc = LIBRAW_UNSPECIFIED_ERROR;
  int width = 0, height = 0, colors = 0, bps = 0;
  fDataError = false;
  try {
    rc = fRaw->unpack();
    // LibRaw fills what it could not read and goes on; a picture made of that is not shown.
    if (rc == LIBRAW_SUCCESS && fDataError) return fail(QStringLiteral("The raw data is damaged or cut short"));
    // Data LibRaw skipped, lacking the library its compression needs, is left black.
    if (rc == LIBRAW_SUCCESS && (fRaw->imgdata.process_warnings & (LIBRAW_WARN_NO_JPEGLIB | LIBRAW_WARN_NO_JASPER)))
      return fail(QStringLiteral("The raw data cannot be read"));
    if (rc == LIBRAW_SUCCESS) rc = fRaw->dcraw_process();
    if (rc == LIBRAW_SUCCESS) fRaw->get_mem_image_format(&width, &height, &colors, &bps);
  } catch (...) {
    rc = LIBRAW_UNSPECIFIED_ERROR;
  }
  if (rc != LIBRAW_SUCCESS) return fail(LibRawError(rc));
  if (fCancel) return fail(QStringLiteral("Aborted"));
  if (bps != 8 || (colors != 3 && colors != 1) || !DecodeSizeAllowed(width, height))
    return fail(QStringLiteral("Unsupported raw data"));

  // LibRaw writes packed rows with a stride of our choice: straight into the picture.
  QImage packed(width, height, colors == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
  if (packed.isNull()) return fail(QStringLiteral("Out of memory"));
  rc = fRaw->copy_mem_image(packed.bits(), int(packed.bytesPerLine()), 0);
  Close();  // releases the raw buffers before the conversion needs its own
  if (rc != LIBRAW_SUCCESS) return fail(LibRawError(rc));
  image = packed.convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) return fail(QStringLiteral("Out of memory"));
  return TRawStatus::Ok;
}
