// The PNG side of the reduced decodes: libpng row by row, every row averaged into the
// reduced picture as it comes (see U_ReducedDecode.h for why this way).

#include "loading/U_AreaReduce.h"
#include "loading/U_BitmapOps.h"
#include "loading/U_ReducedDecode.h"

#include <QColorSpace>
#include <QFile>
#include <cmath>
#include <csetjmp>
#include <memory>
#include <optional>
#include <png.h>

namespace {

// Adam7: where each pass starts and how far apart its pixels lie.
constexpr int kPassX[7] = {0, 4, 0, 2, 0, 1, 0}, kPassY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int kPassDx[7] = {8, 8, 4, 4, 2, 2, 1}, kPassDy[7] = {8, 8, 8, 4, 4, 2, 2};

// What the decode and libpng's callbacks share. It lives in the caller of the function that
// sets the jump point, so nothing in it is lost or left undefined when libpng jumps back.
struct TPngJob {
  QFile File;
  const TReducedRequest* Request = nullptr;
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  QString Error;
  bool Aborted = false;
  QSize Stored;
  QColorSpace Space;
  std::vector<quint32> Row;
  QImage Grid;  // an interlaced PNG's every s-th pixel each way
  std::optional<TRowReducer> Reducer;
  QImage Result;

  ~TPngJob() {
    if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
  }
  bool StopRequested() {
    if (Request->Abort && Request->Abort->load(std::memory_order_relaxed)) Aborted = true;
    return Aborted;
  }
};

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<TPngJob*>(png_get_error_ptr(png));
  if (job->Error.isEmpty()) job->Error = QString::fromLatin1(message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep data, size_t length) {
  auto* job = static_cast<TPngJob*>(png_get_io_ptr(png));
  if (job->File.read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length))
    png_error(png, "Truncated PNG file");
}

void Premultiply(quint32* row, int width) {
  for (int x = 0; x < width; ++x) row[x] = qPremultiply(row[x]);
}

QColorSpace SpaceOf(png_structp png, png_infop info) {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length > 0) {
    const QColorSpace space =
        QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length)));
    if (space.isValid()) return space;
  }
  int intent = 0;
  if (png_get_sRGB(png, info, &intent)) return QColorSpace(QColorSpace::SRgb);
  double gamma = 0;
  if (png_get_gAMA(png, info, &gamma) && gamma > 0 && std::abs(gamma - 1 / 2.2) > 0.01)
    return QColorSpace(QColorSpace::Primaries::SRgb, float(1.0 / gamma));
  return {};
}

// Every libpng call is made here, below the jump point; false on an error or an abort.
bool RunPng(TPngJob& job) {
  if (setjmp(png_jmpbuf(job.Png))) return false;
  png_set_read_fn(job.Png, &job, PngRead);
  png_read_info(job.Png, job.Info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(job.Png, job.Info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  if (!DecodeSizeAllowed(width, height)) png_error(job.Png, "Picture too large");
  job.Stored = QSize(int(width), int(height));
  job.Space = SpaceOf(job.Png, job.Info);
  const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(job.Png, job.Info, PNG_INFO_tRNS);
  // Every kind of PNG becomes 8-bit blue, green, red, alpha: 0xAARRGGBB words here.
  png_set_expand(job.Png);
  png_set_scale_16(job.Png);
  png_set_gray_to_rgb(job.Png);
  png_set_bgr(job.Png);
  if (!alpha) png_set_filler(job.Png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(job.Png, job.Info);
  if (png_get_channels(job.Png, job.Info) != 4 || png_get_bit_depth(job.Png, job.Info) != 8)
    png_error(job.Png, "Unsupported PNG layout");
  job.Row.resize(width);
  auto* row = reinterpret_cast<png_bytep>(job.Row.data());
  const int factor = ReductionFactor(job.Stored, job.Request->Hint);

  if (interlace == PNG_INTERLACE_NONE) {
    job.Reducer.emplace(int(width), int(height), factor, alpha);
    if (!job.Reducer->Valid()) png_error(job.Png, "Out of memory");
    for (png_uint_32 y = 0; y < height; ++y) {
      if (job.StopRequested()) return false;
      png_read_row(job.Png, row, nullptr);
      if (alpha) Premultiply(job.Row.data(), int(width));
      job.Reducer->AddRow(job.Row.data());
    }
    job.Result = job.Reducer->Take();
    return true;
  }

  // Interlaced: passes 1, 1-3 and 1-5 hold every 8th, 4th and 2nd pixel each way. The
  // coarsest grid that still covers the hint is read, and libpng is left before the rest.
  int step = 1;
  for (int s : {8, 4, 2})
    if (factor >= s) {
      step = s;
      break;
    }
  const int passes = step == 8 ? 1 : step == 4 ? 3 : step == 2 ? 5 : 7;
  const int gridWidth = (int(width) + step - 1) / step, gridHeight = (int(height) + step - 1) / step;
  job.Grid = QImage(gridWidth, gridHeight, QImage::Format_ARGB32);
  if (job.Grid.isNull()) png_error(job.Png, "Out of memory");
  // Without libpng's interlace handling, each pass comes as its own small picture.
  for (int pass = 0; pass < passes; ++pass) {
    const png_uint_32 cols = PNG_PASS_COLS(width, pass), rows = PNG_PASS_ROWS(height, pass);
    if (cols == 0 || rows == 0) continue;  // libpng skips empty passes too
    for (png_uint_32 j = 0; j < rows; ++j) {
      if (job.StopRequested()) return false;
      png_read_row(job.Png, row, nullptr);
      auto* out = reinterpret_cast<quint32*>(job.Grid.scanLine(int((kPassY[pass] + j * kPassDy[pass]) / step)));
      for (png_uint_32 i = 0; i < cols; ++i) out[(kPassX[pass] + i * kPassDx[pass]) / step] = job.Row[i];
    }
  }
  // The grid, averaged down to the size a non-interlaced file of the picture gives.
  job.Grid.convertTo(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  const QSize target((int(width) + factor - 1) / factor, (int(height) + factor - 1) / factor);
  QImage spare;
  job.Result = job.Grid.size() == target ? std::move(job.Grid) : AreaReduce(job.Grid, target, spare);
  if (job.Result.isNull()) png_error(job.Png, "Out of memory");
  return true;
}

}  // namespace

TReducedStatus DecodePngReduced(const QString& path, const TReducedRequest& request,
                                TReducedPicture& picture, QString* error) {
  // Held by pointer: the job must not move once libpng knows its address.
  auto job = std::make_unique<TPngJob>();
  job->Request = &request;
  job->File.setFileName(path);
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return TReducedStatus::Failed;
  };
  if (!job->File.open(QIODevice::ReadOnly)) return fail(job->File.errorString());
  job->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job.get(), PngError, PngWarning);
  if (!job->Png) return fail(QStringLiteral("Out of memory"));
  job->Info = png_create_info_struct(job->Png);
  if (!job->Info) return fail(QStringLiteral("Out of memory"));
  const bool ok = RunPng(*job);
  if (job->Aborted) {
    if (error) *error = QStringLiteral("Aborted");
    return TReducedStatus::Aborted;
  }
  if (!ok) return fail(job->Error.isEmpty() ? QStringLiteral("Invalid PNG file") : job->Error);
  picture.Image = std::move(job->Result);
  if (job->Space.isValid()) picture.Image.setColorSpace(job->Space);
  picture.Stored = job->Stored;
  picture.Orientation = 1;
  return TReducedStatus::Ok;
}
