#include "loading/U_JpegDecoder.h"

#include "loading/U_AreaReduce.h"
#include "loading/U_BitmapOps.h"
#include "loading/U_DecodeFitter.h"
#include "loading/U_JpegExif.h"
#include "loading/U_TurnedRows.h"
#include "platform/U_Prefault.h"

#include <QIODevice>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports errors through a callback that must not return. It is C code built
// without unwind tables, so a C++ exception cannot cross it: the callback long-jumps back
// into RunDecode, whose frame holds no object with a destructor. Everything that needs
// destroying lives in TDecodeJob, outside that frame.

namespace {

constexpr size_t kChunk = 64 * 1024;
// Progressive files are held as coefficients until the last scan; this bounds what a forged
// file can make the library allocate beside the picture itself.
constexpr long kMaxLibraryMemory = 512L * 1024 * 1024;
// A real progressive JPEG has about ten scans; thousands of tiny ones make a small file
// take minutes to decode.
constexpr int kMaxScans = 500;

struct TErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool aborted;
  bool rowsDone;
};

struct TProgressMgr {
  jpeg_progress_mgr pub;
  const std::atomic<bool>* abort;
};

struct TDeviceSource {
  jpeg_source_mgr pub;
  QIODevice* device;
  bool started;
  JOCTET buffer[kChunk];
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

[[noreturn]] void Fail(j_common_ptr cinfo, const char* text, bool aborted) {
  auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "%s", text);
  err->aborted = aborted;
  std::longjmp(err->jump, 1);
}

// Warnings are silent; running out of data before the last row is a failure, so that a
// truncated file is reported instead of shown half grey.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF && !err->rowsDone) ErrorExit(cinfo);
  ++cinfo->err->num_warnings;
}

void OutputMessage(j_common_ptr) {}

void Progress(j_common_ptr cinfo) {
  auto* p = reinterpret_cast<TProgressMgr*>(cinfo->progress);
  if (p->abort && p->abort->load(std::memory_order_relaxed)) Fail(cinfo, "Aborted", true);
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    Fail(cinfo, "Too many scans in progressive JPEG", false);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillFromDevice(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<TDeviceSource*>(cinfo->src);
  qint64 n = src->device->read(reinterpret_cast<char*>(src->buffer), kChunk);
  if (n <= 0) {
    if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->started = true;
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void SkipInDevice(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<TDeviceSource*>(cinfo->src);
  while (static_cast<size_t>(count) > src->pub.bytes_in_buffer) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    FillFromDevice(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

constexpr JDIMENSION kRowsPerRead = 16;

struct TDecodeJob {
  jpeg_decompress_struct cinfo;
  TErrorMgr err;
  TProgressMgr progress;
  bool created = false;
  const uchar* data = nullptr;
  size_t size = 0;
  TDeviceSource* deviceSource = nullptr;
  const TJpegDecodeOptions* options = nullptr;
  bool headerOnly = false;
  QImage* image = nullptr;
  QImage fresh;
  QImage* target = nullptr;  // fresh, or the recycled picture
  std::optional<TBackgroundPrefault> prefault;  // after fresh, whose pages it maps
  std::optional<TDecodeFitter> fitter;  // after target: stops reading before the picture goes
  std::optional<TTurnedRows> turned;    // after the fitter, which it feeds
  TJpegHeader header;
};

void ReadOrientation(TDecodeJob& job) {
  for (jpeg_saved_marker_ptr m = job.cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 ||
        std::memcmp(m->data, "Exif\0\0", 6) != 0)
      continue;
    TJpegExifInfo info;
    if (ReadExifTiffInfo(m->data + 6, m->data_length - 6, 0, info)) {
      job.header.Orientation = info.Orientation;
      return;
    }
  }
}

// Converts rows decoded as CMYK (four bytes a pixel, like RGB32) in place. Adobe writes the
// inks inverted, which is what nearly every CMYK JPEG is.
void CmykRowsToRgb32(uchar* bits, qsizetype bytesPerLine, int width, int height, bool inverted) {
  for (int y = 0; y < height; ++y) {
    uchar* p = bits + y * bytesPerLine;
    for (int x = 0; x < width; ++x, p += 4) {
      int c = p[0], m = p[1], yy = p[2], k = p[3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        yy = 255 - yy;
        k = 255 - k;
      }
      const uint r = uint(c * k + 127) / 255, g = uint(m * k + 127) / 255,
                 b = uint(yy * k + 127) / 255;
      *reinterpret_cast<quint32*>(p) = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
}

// 0 success, 1 failure, 2 aborted.
int RunDecode(TDecodeJob& job) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  if (setjmp(job.err.jump)) return job.err.aborted ? 2 : 1;

  jpeg_create_decompress(&cinfo);
  job.created = true;
  cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
  cinfo.progress = &job.progress.pub;
  if (job.deviceSource) {
    TDeviceSource* src = job.deviceSource;
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillFromDevice;
    src->pub.skip_input_data = SkipInDevice;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    cinfo.src = &src->pub;
  } else {
    if (job.size > std::numeric_limits<unsigned long>::max())
      Fail(reinterpret_cast<j_common_ptr>(&cinfo), "File too large", false);
    jpeg_mem_src(&cinfo, job.data, static_cast<unsigned long>(job.size));
  }
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  if (job.options->WantIccProfile) jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);

  job.header.Width = static_cast<int>(cinfo.image_width);
  job.header.Height = static_cast<int>(cinfo.image_height);
  job.header.Progressive = cinfo.progressive_mode;
  ReadOrientation(job);
  if (job.headerOnly) return 0;

  if (job.options->WantIccProfile) {
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength) && icc) {
      job.header.IccProfile =
          QByteArray(reinterpret_cast<const char*>(icc), static_cast<int>(iccLength));
      std::free(icc);
    }
  }

  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
#else
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_ARGB;
#endif
  cinfo.scale_num = 1;
  const int chosen = job.options->ScaleDenominator;
  cinfo.scale_denom = static_cast<unsigned>(
      chosen == 1 || chosen == 2 || chosen == 4 || chosen == 8
          ? chosen
          : JpegScaleDenominator(job.header.Width, job.header.Height,
                                 job.options->ApplyOrientation ? job.header.Orientation : 1,
                                 job.options->SizeHint));
  // A reduced picture is a preview: the merged upsampler is markedly faster than the
  // smooth one there, and the difference does not show at that size.
  if (cinfo.scale_denom > 1) cinfo.do_fancy_upsampling = FALSE;
  jpeg_calc_output_dimensions(&cinfo);
  if (!DecodeSizeAllowed(cinfo.output_width, cinfo.output_height))
    Fail(reinterpret_cast<j_common_ptr>(&cinfo), "Picture too large", false);
  const QSize outSize(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  // The EXIF orientation is applied while the rows come: a portrait photo then costs what a
  // landscape one does, where turning the finished picture would cost a second pass over it
  // and a second picture's worth of memory.
  const int orientation = job.options->ApplyOrientation ? job.header.Orientation : 1;
  const bool turned = orientation >= 2 && orientation <= 8;
  const QSize targetSize = OrientationSwapsAxes(orientation) ? outSize.transposed() : outSize;
  QImage* recycle = job.options->Recycle;
  if (recycle && recycle->size() == targetSize && recycle->format() == QImage::Format_RGB32 &&
      recycle->isDetached()) {
    job.target = recycle;
  } else {
    job.fresh = QImage(targetSize, QImage::Format_RGB32);
    job.target = &job.fresh;
    if (!job.fresh.isNull() && TDecodeFitter::Worthwhile(targetSize))
      job.prefault.emplace(job.fresh.bits(), size_t(job.fresh.sizeInBytes()));
  }
  if (job.target->isNull()) Fail(reinterpret_cast<j_common_ptr>(&cinfo), "Out of memory", false);

  jpeg_start_decompress(&cinfo);
  uchar* const bits = job.target->bits();
  const qsizetype bytesPerLine = job.target->bytesPerLine();
  if (job.options->Fitted && job.options->FitArea && !cmyk && TDecodeFitter::Worthwhile(targetSize))
    job.fitter.emplace(*job.target, job.options->FitArea, orientation);
  if (turned) job.turned.emplace(outSize, orientation, *job.target, job.fitter ? &*job.fitter : nullptr);
  const std::atomic<bool>* abort = job.options->Abort;
  JSAMPROW rows[kRowsPerRead];
  while (cinfo.output_scanline < cinfo.output_height) {
    if (abort && abort->load(std::memory_order_relaxed))
      Fail(reinterpret_cast<j_common_ptr>(&cinfo), "Aborted", true);
    const JDIMENSION first = cinfo.output_scanline;
    JDIMENSION count = std::min(cinfo.output_height - first, kRowsPerRead);
    if (turned) count = std::min(count, JDIMENSION(job.turned->RoomLeft()));
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = turned ? job.turned->Row(int(i)) : bits + (first + i) * bytesPerLine;
    const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, count);
    if (turned) job.turned->Added(int(got));
    else if (job.fitter) job.fitter->Final(int(first + got));
  }
  if (turned) job.turned->Finish();
  if (job.fitter) *job.options->Fitted = job.fitter->Finish();
  job.err.rowsDone = true;
  if (cmyk) CmykRowsToRgb32(bits, bytesPerLine, targetSize.width(), targetSize.height(), cinfo.saw_Adobe_marker);
  *job.image = *job.target;
  return 0;
}

TJpegStatus Decode(TDecodeJob& job, QString* error) {
  std::memset(&job.cinfo, 0, sizeof job.cinfo);
  std::memset(&job.err, 0, sizeof job.err);
  std::memset(&job.progress, 0, sizeof job.progress);
  job.cinfo.err = jpeg_std_error(&job.err.pub);
  job.err.pub.error_exit = ErrorExit;
  job.err.pub.emit_message = EmitMessage;
  job.err.pub.output_message = OutputMessage;
  job.progress.pub.progress_monitor = Progress;
  job.progress.abort = job.options->Abort;
  if (job.options->Fitted) *job.options->Fitted = QImage();

  const int rc = RunDecode(job);
  if (job.created) jpeg_destroy_decompress(&job.cinfo);
  // The helper threads stop before the picture they write into or read from may go.
  job.turned.reset();
  job.fitter.reset();
  job.prefault.reset();
  job.fresh = QImage();
  if (rc != 0) {
    if (job.image) *job.image = QImage();
    if (error) *error = QString::fromLatin1(job.err.message);
    return rc == 2 ? TJpegStatus::Aborted : TJpegStatus::Failed;
  }
  return TJpegStatus::Ok;
}

}  // namespace

int JpegScaleDenominator(int width, int height, int orientation, QSize hint) {
  if (width <= 0 || height <= 0 || (hint.width() <= 0 && hint.height() <= 0)) return 1;
  const double w = OrientationSwapsAxes(orientation) ? height : width;
  const double h = OrientationSwapsAxes(orientation) ? width : height;
  double f = std::numeric_limits<double>::infinity();
  if (hint.width() > 0) f = hint.width() / w;
  if (hint.height() > 0 && hint.height() / h < f) f = hint.height() / h;
  for (int d : {8, 4, 2})
    if (1.0 / d >= f) return d;
  return 1;
}

namespace {

// The one place a decode or a header read is set up: from memory (stream null) or from
// the stream's current position, reading only as far as libjpeg asks.
TJpegStatus RunJob(const uchar* data, size_t size, QIODevice* stream, const TJpegDecodeOptions& options,
                   QImage* image, TJpegHeader* header, QString* error) {
  std::unique_ptr<TDeviceSource> source;
  TDecodeJob job;
  if (stream) {
    source = std::make_unique<TDeviceSource>();
    std::memset(&source->pub, 0, sizeof source->pub);
    source->device = stream;
    source->started = false;
    job.deviceSource = source.get();
  } else {
    job.data = data;
    job.size = data ? size : 0;
  }
  job.options = &options;
  job.image = image;
  job.headerOnly = image == nullptr;
  const TJpegStatus status = Decode(job, error);
  if (header) *header = job.header;
  return status;
}

}  // namespace

TJpegStatus DecodeJpeg(const uchar* data, size_t size, const TJpegDecodeOptions& options,
                       QImage& image, TJpegHeader* header, QString* error) {
  return RunJob(data, size, nullptr, options, &image, header, error);
}

TJpegStatus DecodeJpegStream(QIODevice& stream, const TJpegDecodeOptions& options, QImage& image,
                             TJpegHeader* header, QString* error) {
  return RunJob(nullptr, 0, &stream, options, &image, header, error);
}

bool ReadJpegHeader(QIODevice& stream, TJpegHeader& header, QString* error) {
  return RunJob(nullptr, 0, &stream, TJpegDecodeOptions(), nullptr, &header, error) == TJpegStatus::Ok;
}

bool ReadJpegHeader(const uchar* data, size_t size, TJpegHeader& header, QString* error) {
  return RunJob(data, size, nullptr, TJpegDecodeOptions(), nullptr, &header, error) == TJpegStatus::Ok;
}
