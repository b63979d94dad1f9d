/*
 * Decodes pictures of many formats into 32-bit QImages and fills in their parameters: file type,
 * stored and upright size, orientation and metadata. DetectFileType chooses the path from the
 * first 64 bytes and the extension. ReadParams reads only headers and metadata. LoadFromFile
 * decodes the pixels and ends in Finish, which converts the colour space and fills in the sizes. A
 * JPEG can be decoded early with DecodeJpegPixels and completed later by FinishJpegDecode for the
 * same path. RAW files go through LoadRaw, which weighs the embedded previews against developing
 * the raw data; PickRawSource runs it to report the choice only. The members share fParams with
 * its path, the abort flag, and the reused fSpare and fFileBuffer.
 */
#include "loading/U_ImageDecoder.h"

#include "Common/U_DebugLog.h"
#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "loading/U_BitmapOps.h"
#include "loading/U_Cr3Exif.h"
#include "loading/U_ExifMetadata.h"
#include "loading/U_Jp2Decoder.h"
#include "loading/U_JpegDecoder.h"
#include "loading/U_JpegExif.h"
#include "loading/U_PsdReader.h"
#include "loading/U_RawDecoder.h"
#include "loading/U_RawPreview.h"
#include "loading/U_ReducedDecode.h"
#include "loading/U_TgaReader.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough for an EXIF block (at most 64 KB) behind a JFIF header and a few other segments.
constexpr qint64 kExifPrefix = 128 * 1024;
// A preview box or a whole file read into memory; anything larger is not a real picture of
// the formats read this way.
constexpr qint64 kMaxInMemory = 1024LL * 1024 * 1024;
// The largest stored preview that takeStored will read into memory.
constexpr qint64 kMaxPreview = 64LL * 1024 * 1024;

// An empty name lets QImageReader find the format from the content.
QByteArray QtFormatName(TIOFileType type) {
  switch (type) {
    case ioPNG: return "png";
    case ioBMP: return "bmp";
    case ioGIF: return "gif";
    case ioTIFF: return "tiff";
    case ioWEBP: return "webp";
    default: return {};
  }
}

// Maps the format name that Qt reports back to a file type. Names not listed give ioUnknown.
TIOFileType TypeOfQtFormat(const QByteArray& name) {
  const QByteArray n = name.toLower();
  if (n == "png") return ioPNG;
  if (n == "bmp") return ioBMP;
  if (n == "gif") return ioGIF;
  if (n == "tif" || n == "tiff") return ioTIFF;
  if (n == "webp") return ioWEBP;
  if (n == "jpg" || n == "jpeg") return ioJPEG;
  return ioUnknown;
}

// Qt refuses pictures above 128 MB by default; camera-size TIFFs and PNGs pass that.
void RaiseQtAllocationLimit() {
  // Runs once per process and only ever raises the limit. At 4 bytes per pixel, kMaxDecodePixels
  // converts to a limit in megabytes.
  static std::once_flag once;
  std::call_once(once, [] {
    const int mb = int(kMaxDecodePixels * 4 / (1024 * 1024));
    if (QImageReader::allocationLimit() < mb) QImageReader::setAllocationLimit(mb);
  });
}

// Accepts either way round: 3000 x 4000 fits a minimum of 4000 x 3000.
bool Fits(int width, int height, int minWidth, int minHeight) {
  return (width >= minWidth && height >= minHeight) || (width >= minHeight && height >= minWidth);
}

// The length is checked before memcmp, so a short head is never read past its end.
bool StartsWith(const QByteArray& head, qsizetype at, const char* magic, qsizetype length) {
  return head.size() >= at + length && std::memcmp(head.constData() + at, magic, size_t(length)) == 0;
}

// Maps Qt transformations to EXIF orientation values 2 to 8. No transformation, or any combination
// not listed, gives 1.
int OrientationOfTransformation(QImageIOHandler::Transformations t) {
  switch (int(t)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
  }
}

// Alpha pictures become premultiplied ARGB32 and all others RGB32. A picture already in that
// format is returned as it is.
QImage Displayable(QImage image) {
  if (image.isNull()) return image;
  const QImage::Format wanted =
      image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  if (image.format() != wanted) image.convertTo(wanted);
  return image;
}

}  // namespace

TImageDecoder::TImageDecoder() : fRaw(std::make_unique<TRawDecoder>()) {}

TImageDecoder::~TImageDecoder() = default;

void TImageDecoder::ResetParams() {
  fParams.Reset();
  fParamsPath.clear();
}

// The flag stays set until ResetAbort, and the decoders poll it through &fAborted. LibRaw is
// cancelled separately.
void TImageDecoder::Abort() {
  fAborted = true;
  fRaw->Cancel();
}

void TImageDecoder::ResetAbort() {
  fRaw->ResetCancel();
  fAborted = false;
}

// Always returns false, so callers can write "return Fail(...)" or "ok = ... || Fail(...)".
bool TImageDecoder::Fail(TDecodeError kind, const QString& text) {
  fLastErrorKind = kind;
  fLastError = text;
  return false;
}

// Orientation from metadata takes precedence, so the value is stored only when none was read. Only
// 2 to 8 are stored; 1 is the default.
void TImageDecoder::NoteOrientation(int orientation) {
  if (fParams.EXIF_Fields[efOrientation].isEmpty() && orientation > 1 && orientation <= 8)
    fParams.SetEXIF_Orientation(orientation);
}

// Signatures are checked before the extension. A PNG named .cr2 is ioPNG, while "II*\0" is ioRAW
// when named .nef and ioTIFF when named .tif. The extension alone decides only after every
// signature has failed.
TIOFileType TImageDecoder::DetectFileType(const QString& path, const QByteArray& head) {
  const QString ext = ExtractFileExt(path);
  const auto* d = reinterpret_cast<const uchar*>(head.constData());
  if (head.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ioJPEG;
  if (StartsWith(head, 0, "\x89PNG\r\n\x1a\n", 8)) return ioPNG;
  if (StartsWith(head, 0, "GIF87a", 6) || StartsWith(head, 0, "GIF89a", 6)) return ioGIF;
  if (StartsWith(head, 0, "RIFF", 4) && StartsWith(head, 8, "WEBP", 4)) return ioWEBP;
  if (StartsWith(head, 0, "8BPS", 4)) return ioPSD;
  bool codestream = false;
  if (IsJp2Data(d, size_t(head.size()), &codestream)) return codestream ? ioJ2K : ioJP2;
  // RAW formats with their own signatures.
  if (StartsWith(head, 0, "FUJIFILMCCD-RAW", 15) || StartsWith(head, 4, "ftypcrx ", 8) ||
      StartsWith(head, 0, "IIRO", 4) || StartsWith(head, 0, "IIRS", 4) ||
      StartsWith(head, 0, "MMOR", 4) || StartsWith(head, 0, "IIU\0", 4) ||
      StartsWith(head, 0, "FOVb", 4) || StartsWith(head, 0, "\0MRM", 4) ||
      StartsWith(head, 6, "HEAPCCDR", 8))
    return ioRAW;
  // Most RAW formats are TIFF structures: only the extension tells them from a TIFF.
  if (StartsWith(head, 0, "II*\0", 4) || StartsWith(head, 0, "MM\0*", 4))
    return IsRawExtension(ext) ? ioRAW : ioTIFF;
  if (StartsWith(head, 0, "BM", 2)) return ioBMP;
  if (IsRawExtension(ext)) return ioRAW;  // headerless sensor dumps
  if (SameTextAscii(ext, u".tga")) return ioTGA;
  return ioUnknown;
}

bool TImageDecoder::ReadWholeFile(const QString& path, QByteArray& data) {
  // System calls alone, no QFile: the start-up decode reads its file with this before the
  // application object exists (see DecodeJpegPixels).
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  // Holds the errno of open, else of fstat, else EISDIR for a directory, so the first failure is
  // the one reported.
  struct stat st {};
  const int openError = fd < 0 ? errno : ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  // Closes the descriptor on every return below, including the failures.
  const struct TCloser {
    int Fd;
    ~TCloser() {
      if (Fd >= 0) ::close(Fd);
    }
  } closer{fd};
  if (openError != 0) {
    char buffer[256];
    const char* reason = strerror_r(openError, buffer, sizeof buffer);
    return Fail(TDecodeError::FileOpen, QStringLiteral("Cannot open file \"%1\". %2")
                                            .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(reason)));
  }
  const qint64 size = st.st_size;
  // An empty file is reported as a format error, not an open error.
  if (size <= 0) return Fail(TDecodeError::Format, QStringLiteral("Empty file"));
  if (size > kMaxInMemory) return Fail(TDecodeError::Format, QStringLiteral("File too large"));
  // The buffer is reused while its capacity lies between size and 2 * size + 16 MB. A 10 MB file
  // keeps a 30 MB buffer (limit 36 MB) but replaces a 40 MB one.
  if (data.capacity() < size || data.capacity() > 2 * size + (16 << 20)) {
    data = QByteArray(qsizetype(size), Qt::Uninitialized);
  } else {
    data.resize(qsizetype(size));
  }
  qint64 done = 0;
  // A read may return fewer bytes than asked, so the loop continues and retries on EINTR. An early
  // end of file or an error stops the loop, and the size check below then fails.
  while (done < size) {
    const ssize_t n = ::read(fd, data.data() + done, size_t(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  if (done != size) return Fail(TDecodeError::Format, QStringLiteral("Cannot read the file"));
  return true;
}

// Reads size, orientation and metadata without decoding pixels. fParamsPath is set so that a
// following LoadFromFile of the same path keeps these parameters.
bool TImageDecoder::ReadParams(const QString& path) {
  ResetParams();
  fParamsPath = path;
  fLastError.clear();
  fLastErrorKind = TDecodeError::None;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return Fail(TDecodeError::FileOpen, QStringLiteral("Cannot open file \"%1\". %2")
                                            .arg(QDir::toNativeSeparators(path), file.errorString()));
  // Every signature DetectFileType checks ends within the first 14 bytes. peek leaves the file
  // position unchanged for the header readers.
  TIOFileType type = DetectFileType(path, file.peek(64));
  QSize stored;
  int orientation = 1;
  bool cr3 = false;
  bool cr3Read = false;
  // CR3 metadata is read into a separate set. Only its EXIF flag and fields are copied into
  // fParams later.
  TImageParams cr3Params;
  QString error;
  switch (type) {
    case ioJPEG: {
      TJpegHeader header;
      if (ReadJpegHeader(file, header, &error)) {
        stored = QSize(header.Width, header.Height);
        orientation = header.Orientation;
      }
      break;
    }
    case ioPSD: {
      const QByteArray head = file.read(26);
      TPsdInfo info;
      if (ReadPsdHeader(reinterpret_cast<const uchar*>(head.constData()), size_t(head.size()), info,
                        &error))
        stored = QSize(info.Width, info.Height);
      break;
    }
    case ioTGA: {
      const QByteArray head = file.read(18);
      TTgaInfo info;
      if (ReadTgaHeader(reinterpret_cast<const uchar*>(head.constData()), size_t(head.size()), info,
                        &error))
        stored = QSize(info.Width, info.Height);
      break;
    }
    case ioJP2:
    case ioJ2K: {
      // Closed because ReadWholeFile opens the path again with system calls.
      file.close();
      QByteArray data;
      if (!ReadWholeFile(path, data)) return false;
      TJp2Info info;
      if (ReadJp2Header(reinterpret_cast<const uchar*>(data.constData()), size_t(data.size()), info,
                        &error))
        stored = QSize(info.Width, info.Height);
      break;
    }
    case ioRAW: {
      // Checked before LibRaw, so a CR3 that LibRaw refuses can still give its size and
      // orientation. cr3Read then saves a second read when the metadata is collected.
      cr3 = IsCr3Stream(file);
      if (fRaw->Open(path, &error)) {
        stored = fRaw->SensorSize();
        orientation = fRaw->Orientation();
      } else if (cr3) {
        cr3Read = ReadCr3Exif(file, cr3Params);
        if (cr3Read) {
          stored = QSize(cr3Params.OriginalWidth, cr3Params.OriginalHeight);
          orientation = cr3Params.EXIF_Orientation();
        }
      } else if (IsX3fStream(file)) {
        // Neither LibRaw nor Exiv2 reads X3F: the size comes from its own sections.
        TX3fPreview x3f;
        FindX3fPreview(file, x3f);
        // The raw size is preferred to the preview size. An empty result becomes an invalid QSize,
        // so the Exiv2 size below can still be used.
        stored = !x3f.RawSize.isEmpty() ? x3f.RawSize : x3f.Size;
        if (stored.isEmpty()) stored = QSize();
      }
      break;
    }
    default: {
      RaiseQtAllocationLimit();
      file.seek(0);
      QImageReader reader(&file, QtFormatName(type));
      if (reader.canRead()) {
        stored = reader.size();
        // For a file no signature matched, the type becomes the format Qt detected.
        if (type == ioUnknown) type = TypeOfQtFormat(reader.format());
        orientation = OrientationOfTransformation(reader.transformation());
      } else {
        error = reader.errorString();
      }
      break;
    }
  }
  file.close();
  fParams.FileType = type;

  // A CR3 takes its metadata from ReadCr3Exif and the others from Exiv2. The Exiv2 size is used
  // only when no header gave one.
  if (fOptions.ReadMetadata) {
    if (cr3) {
      if (cr3Read || ReadCr3Exif(path, cr3Params)) {
        fParams.EXIF_HasEXIFData = cr3Params.EXIF_HasEXIFData;
        fParams.EXIF_Fields = cr3Params.EXIF_Fields;
      }
    } else {
      TExiv2Sizes sizes;
      if (ReadMetadataFromFile(path, fParams, nullptr, &sizes) && !stored.isValid() &&
          sizes.Width > 0 && sizes.Height > 0)
        stored = QSize(sizes.Width, sizes.Height);
    }
  }
  NoteOrientation(orientation);
  // isEmpty also rejects zero or negative sides reported by a header.
  if (!stored.isValid() || stored.isEmpty())
    return Fail(TDecodeError::Format, error.isEmpty() ? QStringLiteral("Unknown file format") : error);
  fParams.OriginalWidth = stored.width();
  fParams.OriginalHeight = stored.height();
  // Only Width and Height are turned. For 6000 x 4000 with orientation 6 and auto-adjust on, the
  // result is 4000 x 6000, while the original size stays 6000 x 4000.
  const QSize upright =
      fOptions.AutoAdjustOrientation && OrientationSwapsAxes(orientation) ? stored.transposed() : stored;
  fParams.Width = upright.width();
  fParams.Height = upright.height();
  return true;
}

// Parameters from ReadParams survive only when it was called for the same path; otherwise they are
// reset here.
bool TImageDecoder::LoadFromFile(const QString& path, QImage& bitmap, QSize sizeHint) {
  fFitted = QImage();
  fLastError.clear();
  fLastErrorKind = TDecodeError::None;
  if (Aborted()) return Fail(TDecodeError::Aborted, QStringLiteral("Aborted"));
  if (path != fParamsPath) {
    fParams.Reset();
    fParamsPath = path;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return Fail(TDecodeError::FileOpen, QStringLiteral("Cannot open file \"%1\". %2")
                                            .arg(QDir::toNativeSeparators(path), file.errorString()));
  const QByteArray head = file.peek(64);
  file.close();
  TIOFileType type = DetectFileType(path, head);
  // DecodeJpegBuffer and LoadReduced read the hint from this member.
  fHint = sizeHint;
  QImage image;
  bool ok = false;
  switch (type) {
    case ioJPEG:
      // When enabled, the EXIF thumbnail is tried first, and a full decode follows only if it
      // fails.
      ok = (fOptions.JPEG_GetExifThumbnail && LoadJpegExifThumbnail(path, image)) ||
           LoadJpeg(path, image);
      break;
    case ioRAW:
      // CR3 and X3F are recognised by their signatures and passed on, because LoadRaw reads their
      // boxes and sections itself.
      ok = LoadRaw(path, image, sizeHint, StartsWith(head, 4, "ftypcrx ", 8), StartsWith(head, 0, "FOVb", 4));
      break;
    case ioPSD: {
      QByteArray data;
      if (!ReadWholeFile(path, data)) return false;
      QString error;
      const TPsdStatus status = ReadPsdImage(reinterpret_cast<const uchar*>(data.constData()),
                                             size_t(data.size()), image, nullptr, &fAborted, &error);
      if (status == TPsdStatus::Aborted) return Fail(TDecodeError::Aborted, error);
      // Fail records the error and yields false, so ok is false on any status other than Ok.
      ok = status == TPsdStatus::Ok || Fail(TDecodeError::Format, error);
      break;
    }
    case ioTGA: {
      QByteArray data;
      if (!ReadWholeFile(path, data)) return false;
      QString error;
      ok = ReadTgaImage(reinterpret_cast<const uchar*>(data.constData()), size_t(data.size()), image,
                        &error) ||
           Fail(TDecodeError::Format, error);
      break;
    }
    case ioJP2:
    case ioJ2K: {
      QByteArray data;
      if (!ReadWholeFile(path, data)) return false;
      QString error;
      const TJp2Status status = DecodeJp2(reinterpret_cast<const uchar*>(data.constData()),
                                          size_t(data.size()), sizeHint, image, nullptr, &fAborted,
                                          &error);
      if (status == TJp2Status::Aborted) return Fail(TDecodeError::Aborted, error);
      ok = status == TJp2Status::Ok || Fail(TDecodeError::Format, error);
      break;
    }
    default: {
      // LoadReduced returns true when it dealt with the file, whether or not it succeeded, and
      // sets ok. Otherwise Qt decodes the file at full size.
      if (LoadReduced(path, type, image, ok)) break;
      ok = LoadWithQt(path, type, image);
      if (ok && type == ioUnknown) type = TypeOfQtFormat(QImageReader::imageFormat(path));
      break;
    }
  }
  if (!ok) return false;
  // Checked again after decoding, so an abort during the decode never reaches Finish.
  if (Aborted()) return Fail(TDecodeError::Aborted, QStringLiteral("Aborted"));
  return Finish(image, bitmap, type);
}

// Takes only a detached RGB32 picture, one whose pixels no other QImage shares. A current spare is
// replaced only when it is shared or smaller than the new picture.
void TImageDecoder::OfferSpare(QImage picture) {
  if (!picture.isDetached() || picture.format() != QImage::Format_RGB32) return;
  if (fSpare.isDetached() && fSpare.sizeInBytes() >= picture.sizeInBytes()) return;
  fSpare = std::move(picture);
}

bool TImageDecoder::Finish(QImage& decoded, QImage& bitmap, TIOFileType type) {
  if (decoded.isNull()) return Fail(TDecodeError::Format, QStringLiteral("Nothing decoded"));
  if (fOptions.ColorManagement) {
    const QColorSpace space = decoded.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
      decoded.convertToColorSpace(QColorSpace::SRgb);
      // The fitted copy was made from the colours before conversion and no longer matches.
      fFitted = QImage();  // made from the colours before
    }
  }
  // Width and Height become the decoded size, replacing the upright size from ReadParams. The
  // original size is filled in only when nothing set it earlier.
  fParams.Width = decoded.width();
  fParams.Height = decoded.height();
  fParams.FileType = type;
  if (fParams.OriginalWidth <= 0 || fParams.OriginalHeight <= 0) {
    fParams.OriginalWidth = decoded.width();
    fParams.OriginalHeight = decoded.height();
  }
  bitmap = std::move(decoded);
  // A free spare larger than this picture is kept: previews and full pictures alternate,
  // and it is the full-size allocation that is worth saving.
  const bool keepSpare = fSpare.isDetached() && fSpare.sizeInBytes() > bitmap.sizeInBytes();
  // An RGB32 bitmap of at least 1 MB is kept as the spare. Because QImage shares its data, the
  // spare stays non-detached, and is not reused, until the caller's copy is released.
  if (!keepSpare && bitmap.format() == QImage::Format_RGB32 && bitmap.sizeInBytes() >= 1024 * 1024)
    fSpare = bitmap;
  fLastError.clear();
  fLastErrorKind = TDecodeError::None;
  return true;
}

bool TImageDecoder::LoadJpeg(const QString& path, QImage& image) {
  // The buffer keeps its memory from file to file: no page faults for every new photo.
  if (!ReadWholeFile(path, fFileBuffer)) return false;
  TJpegHeader header;
  if (!DecodeJpegBuffer(image, header)) return false;
  TakeJpegHeader(header, image);
  return true;
}

// Decodes fFileBuffer, which ReadWholeFile must have filled. Abort, recycling and fitting are
// passed to the decoder through pointers to members.
bool TImageDecoder::DecodeJpegBuffer(QImage& image, TJpegHeader& header) {
  TJpegDecodeOptions options;
  options.SizeHint = fHint;
  options.ApplyOrientation = fOptions.AutoAdjustOrientation;
  options.WantIccProfile = fOptions.ColorManagement;
  options.Abort = &fAborted;
  options.Recycle = &fSpare;
  if (fOptions.FitArea) {
    options.FitArea = fOptions.FitArea;
    options.Fitted = &fFitted;
  }
  QString error;
  const TJpegStatus status = DecodeJpeg(reinterpret_cast<const uchar*>(fFileBuffer.constData()),
                                        size_t(fFileBuffer.size()), options, image, &header, &error);
  if (status == TJpegStatus::Aborted) return Fail(TDecodeError::Aborted, error);
  if (status != TJpegStatus::Ok) return Fail(TDecodeError::Format, error);
  return true;
}

// The header's orientation is noted only when metadata gave none. An ICC profile becomes the
// colour space, which Finish then converts to sRGB.
void TImageDecoder::TakeJpegHeader(const TJpegHeader& header, QImage& image) {
  NoteOrientation(header.Orientation);
  if (fParams.OriginalWidth <= 0) {
    fParams.OriginalWidth = header.Width;
    fParams.OriginalHeight = header.Height;
  }
  if (!header.IccProfile.isEmpty()) {
    const QColorSpace space = QColorSpace::fromIccProfile(header.IccProfile);
    if (space.isValid()) image.setColorSpace(space);
  }
}

// Decodes at full size (empty hint) into fEarly without reading any parameters. The head is a view
// on the buffer, not a copy.
bool TImageDecoder::DecodeJpegPixels(const QString& path) {
  fEarly = TEarlyJpeg();
  fFitted = QImage();
  fLastError.clear();
  fLastErrorKind = TDecodeError::None;
  if (Aborted()) return Fail(TDecodeError::Aborted, QStringLiteral("Aborted"));
  fHint = QSize();
  if (!ReadWholeFile(path, fFileBuffer)) return false;
  const QByteArray head = QByteArray::fromRawData(fFileBuffer.constData(), std::min<qsizetype>(fFileBuffer.size(), 64));
  if (DetectFileType(path, head) != ioJPEG) return Fail(TDecodeError::Format, QStringLiteral("Not a JPEG file"));
  if (!DecodeJpegBuffer(fEarly.Image, fEarly.Header)) return false;
  fEarly.Path = path;
  return true;
}

// fEarly is moved out and cleared, so a second call, or a call for another path, fails. ReadParams
// runs before TakeJpegHeader so that the metadata orientation wins over the header's.
bool TImageDecoder::FinishJpegDecode(const QString& path, QImage& bitmap) {
  TEarlyJpeg early = std::move(fEarly);
  fEarly = TEarlyJpeg();
  if (early.Path != path || early.Image.isNull())
    return Fail(TDecodeError::Format, QStringLiteral("No decoded pixels of this file"));
  if (!ReadParams(path)) return false;
  if (fParams.FileType != ioJPEG) return Fail(TDecodeError::Format, QStringLiteral("Not a JPEG file"));
  TakeJpegHeader(early.Header, early.Image);
  if (Aborted()) return Fail(TDecodeError::Aborted, QStringLiteral("Aborted"));
  return Finish(early.Image, bitmap, ioJPEG);
}

// Only the first 128 KB are read, so a thumbnail lying beyond them is not found. When minSide is
// positive, a thumbnail whose longer side is shorter is refused before decoding.
bool TImageDecoder::LoadJpegExifThumbnail(const QString& path, QImage& image, int minSide) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray prefix = file.read(kExifPrefix);
  TJpegExifInfo info;
  const auto* data = reinterpret_cast<const uchar*>(prefix.constData());
  if (!ReadJpegExifInfo(data, size_t(prefix.size()), info) || info.ThumbLength == 0) return false;
  if (minSide > 0) {
    TJpegHeader header;
    if (!ReadJpegHeader(data + info.ThumbOffset, info.ThumbLength, header, nullptr) ||
        std::max(header.Width, header.Height) < minSide)
      return false;
  }
  TJpegDecodeOptions options;
  options.ApplyOrientation = false;  // the thumbnail turns with the main picture's orientation
  options.Abort = &fAborted;
  if (DecodeJpeg(data + info.ThumbOffset, info.ThumbLength, options, image, nullptr, nullptr) !=
      TJpegStatus::Ok)
    return false;
  // The orientation is applied here and noted, so the thumbnail is upright like a full decode.
  if (fOptions.AutoAdjustOrientation) ApplyExifOrientation(image, info.Orientation);
  NoteOrientation(info.Orientation);
  return true;
}

bool TImageDecoder::DecodeRawPreviewJpeg(const uchar* data, size_t size, QSize hint,
                                         QImage& image) {
  TJpegHeader header;
  if (!ReadJpegHeader(data, size, header, nullptr)) return false;
  TJpegDecodeOptions options;
  // The camera's orientation is the RAW file's; previews are left as stored and turned by
  // whoever knows which orientation applies.
  options.ApplyOrientation = false;
  options.Abort = &fAborted;
  // Starts from the denominator chosen for the hint and halves it until the scaled size meets the
  // minimum. For 6000 x 4000 and a minimum of 1024 x 768, d = 8 gives 750 x 500, which fails; d =
  // 4 gives 1500 x 1000, which fits.
  if (fOptions.RAW_EmbeddedJpegLoading == TRawEmbeddedJpegLoading::Scaled && hint.isValid()) {
    int d = JpegScaleDenominator(header.Width, header.Height, 1, hint);
    while (d > 1 && !Fits((header.Width + d - 1) / d, (header.Height + d - 1) / d,
                          fOptions.RAW_EmbeddedJpegMinWidth, fOptions.RAW_EmbeddedJpegMinHeight))
      d /= 2;
    options.ScaleDenominator = d;
  }
  options.Recycle = &fSpare;
  QString error;
  const TJpegStatus status = DecodeJpeg(data, size, options, image, nullptr, &error);
  if (status == TJpegStatus::Aborted) return Fail(TDecodeError::Aborted, error);
  return status == TJpegStatus::Ok;
}

// Runs LoadRaw in pick mode: nothing is decoded, and pick describes the source a load would use.
bool TImageDecoder::PickRawSource(const QString& path, TRawPick& pick) {
  pick = TRawPick();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.peek(64);
  file.close();
  if (DetectFileType(path, head) != ioRAW) return false;
  QImage unused;
  return LoadRaw(path, unused, {}, StartsWith(head, 4, "ftypcrx ", 8), StartsWith(head, 0, "FOVb", 4), &pick) &&
         pick.Source != TRawSource::None;
}

bool TImageDecoder::LoadRaw(const QString& path, QImage& image, QSize hint, bool cr3, bool x3f,
                            TRawPick* pick) {
  QString rawError;
  const bool opened = fRaw->Open(path, &rawError);
  // In pick mode the parameters are left as they are.
  if (opened && !pick) {
    NoteOrientation(fRaw->Orientation());
    if (fParams.OriginalWidth <= 0) {
      fParams.OriginalWidth = fRaw->SensorSize().width();
      fParams.OriginalHeight = fRaw->SensorSize().height();
    }
  }
  const int minWidth = fOptions.RAW_EmbeddedJpegMinWidth;
  const int minHeight = fOptions.RAW_EmbeddedJpegMinHeight;
  // Only a pick is asked for: the chosen source is noted, not decoded.
  auto note = [&](QSize size, const char* origin) {
    *pick = {TRawSource::Preview, size, QString::fromLatin1(origin)};
    return true;
  };

  // A preview picture from one of the sources below; any = true ignores the minimum size.
  auto takeJpeg = [&](const uchar* data, size_t size, bool any, const char* origin) {
    TJpegHeader header;
    if (!ReadJpegHeader(data, size, header, nullptr)) return false;
    if (!any && !Fits(header.Width, header.Height, minWidth, minHeight)) return false;
    if (pick) return note(QSize(header.Width, header.Height), origin);
    return DecodeRawPreviewJpeg(data, size, hint, image);
  };
  // A non-JPEG preview is decoded whole by Qt before its size can be checked.
  auto takeExiv2 = [&](const TExiv2Preview& p, bool any) {
    if (p.MimeType == "image/jpeg")
      return takeJpeg(reinterpret_cast<const uchar*>(p.Data.constData()), size_t(p.Data.size()), any, "Exiv2");
    QImage picture = Displayable(QImage::fromData(p.Data));
    if (picture.isNull() || (!any && !Fits(picture.width(), picture.height(), minWidth, minHeight)))
      return false;
    if (pick) return note(picture.size(), "Exiv2");
    image = picture;
    return true;
  };
  auto takeLibRaw = [&](bool any) {
    TRawDecoder::TThumbnail thumb;
    // LibRaw opens the file again here; a file it cannot read gives no thumbnail.
    if (!fRaw->Open(path, nullptr) || !fRaw->Thumbnail(thumb, nullptr)) return false;
    if (thumb.Jpeg) return takeJpeg(thumb.Jpeg, thumb.JpegLength, any, "LibRaw");
    if (!any && !Fits(thumb.Bitmap.width(), thumb.Bitmap.height(), minWidth, minHeight)) return false;
    if (pick) return note(thumb.Bitmap.size(), "LibRaw");
    image = thumb.Bitmap;
    return true;
  };
  // A JPEG lying at offset in the file. A pick reads no more than the JPEG's header needs.
  auto takeStored = [&](QFile& file, qint64 offset, qint64 length, bool any, const char* origin) {
    // A preview above kMaxPreview is refused. In pick mode at most 128 KB are read, enough for the
    // JPEG header.
    if (length > kMaxPreview || !file.seek(offset)) return false;
    const qint64 wanted = pick ? qMin(length, kExifPrefix) : length;
    const QByteArray bytes = file.read(wanted);
    // A short read counts as failure.
    return bytes.size() == wanted &&
           takeJpeg(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), any, origin);
  };
  auto takeX3fSection = [&](bool any) {
    QFile file(path);
    TX3fPreview section;
    if (!file.open(QIODevice::ReadOnly) || !FindX3fPreview(file, section)) return false;
    return takeStored(file, section.Offset, section.Length, any, "X3F");
  };
  enum class TCr3Box { Thumbnail, Preview, FullJpeg };
  auto takeCr3 = [&](TCr3Box which, bool any) {
    QFile file(path);
    TCr3Jpeg box;
    if (!file.open(QIODevice::ReadOnly)) return false;
    switch (which) {
      case TCr3Box::Thumbnail:
        return FindCr3Thumbnail(file, box) && takeStored(file, box.Offset, box.Length, any, "CR3 thumbnail");
      case TCr3Box::Preview:
        return FindCr3Preview(file, box) && takeStored(file, box.Offset, box.Length, any, "CR3 preview");
      case TCr3Box::FullJpeg:
        return FindCr3FullJpeg(file, box) && takeStored(file, box.Offset, box.Length, any, "CR3 JPEG");
    }
    return false;
  };

  // Search order: the EXIF thumbnail of any size when enabled, then previews that meet the minimum
  // (LibRaw, CR3 boxes, X3F, the largest fitting Exiv2 preview), then developing the raw data,
  // then any preview at all.
  bool preview = false;
  if (fOptions.RAW_GetExifThumbnail) {
    TExiv2Preview p;
    preview = cr3 ? takeCr3(TCr3Box::Thumbnail, true)
                  : ReadExiv2Preview(path, TPreviewChoice::ExifThumbnail, 0, 0, p) && takeExiv2(p, true);
  }
  // A CR3 file's preview box first, its full-size JPEG when the preview is too small.
  if (!preview && fOptions.RAW_GetEmbeddedJpeg && !Aborted()) {
    TExiv2Preview p;
    preview = (opened && takeLibRaw(false)) ||
              (cr3 && (takeCr3(TCr3Box::Preview, false) || takeCr3(TCr3Box::FullJpeg, false))) ||
              (x3f && takeX3fSection(false)) ||
              (ReadExiv2Preview(path, TPreviewChoice::LargestFitting, minWidth, minHeight, p) &&
               takeExiv2(p, false));
  }
  QSize developed;
  // A pick with no fitting preview reports the size development would produce.
  if (pick && opened && !preview && !Aborted() &&
      fRaw->DevelopedSize(fOptions.RAW_HalfSize, fOptions.AutoAdjustOrientation, developed)) {
    *pick = {TRawSource::RawData, developed, QString()};
    return true;
  }
  if (!preview && opened && !Aborted() && !pick) {
    DebugLog(QStringLiteral("Developing the raw data of \"%1\"").arg(path));
    QString error;
    const TRawStatus status = fRaw->Develop(fOptions.RAW_HalfSize, fOptions.RAW_UseCameraWB,
                                            fOptions.AutoAdjustOrientation, image, &error);
    if (status == TRawStatus::Aborted || Aborted())
      return Fail(TDecodeError::Aborted, QStringLiteral("Aborted"));
    if (status == TRawStatus::Ok) {
      // A successful development switches off RAW_GetEmbeddedJpeg in fOptions for later loads. The
      // preview path at the end sets it back to true.
      fOptions.RAW_GetEmbeddedJpeg = false;
      return true;
    }
    rawError = error;
  }
  // Raw data that cannot be developed (cut short, or a format LibRaw does not know) still
  // shows whatever preview the file holds, whatever its size; a CR3 file its full-size JPEG
  // before its preview box.
  if (!preview && !Aborted()) {
    TExiv2Preview p;
    preview = (cr3 && (takeCr3(TCr3Box::FullJpeg, true) || takeCr3(TCr3Box::Preview, true))) ||
              (x3f && takeX3fSection(true)) ||
              (ReadExiv2Preview(path, TPreviewChoice::Largest, 0, 0, p) && takeExiv2(p, true)) ||
              takeLibRaw(true);
  }
  // A pick returns here, before any error is recorded, whether or not a preview was found.
  if (pick) return preview;
  if (Aborted()) return Fail(TDecodeError::Aborted, QStringLiteral("Aborted"));
  if (!preview)
    return Fail(TDecodeError::Format,
                rawError.isEmpty() ? QStringLiteral("Unsupported RAW file") : rawError);
  fOptions.RAW_GetEmbeddedJpeg = true;
  return true;
}

bool TImageDecoder::LoadWithQt(const QString& path, TIOFileType type, QImage& image) {
  RaiseQtAllocationLimit();
  QImageReader reader(path, QtFormatName(type));
  reader.setAutoTransform(fOptions.AutoAdjustOrientation);
  const QSize size = reader.size();
  // The size is checked against DecodeSizeAllowed before any pixels are allocated. A reader that
  // cannot tell the size is not checked here.
  if (size.isValid() && !DecodeSizeAllowed(size.width(), size.height()))
    return Fail(TDecodeError::Format, QStringLiteral("Picture too large"));
  if (!reader.read(&image)) return Fail(TDecodeError::Format, reader.errorString());
  image = Displayable(std::move(image));
  // The original size is the header's size, taken before the auto-transform, and the decoded size
  // only when the header gave none.
  if (fParams.OriginalWidth <= 0) {
    const QSize stored = size.isValid() ? size : image.size();
    fParams.OriginalWidth = stored.width();
    fParams.OriginalHeight = stored.height();
  }
  return true;
}

bool TImageDecoder::LoadReduced(const QString& path, TIOFileType type, QImage& image, bool& ok) {
  // Runs only when enabled and when the hint has a positive side. Only PNG, TIFF and WebP are
  // handled.
  if (!fOptions.ReducedDecodes || (fHint.width() <= 0 && fHint.height() <= 0)) return false;
  TReducedRequest request;
  request.Hint = fHint;
  request.ApplyOrientation = fOptions.AutoAdjustOrientation;
  request.Abort = &fAborted;
  TReducedPicture picture;
  QString error;
  TReducedStatus status;
  switch (type) {
    case ioPNG: status = DecodePngReduced(path, request, picture, &error); break;
    case ioTIFF: status = DecodeTiffReduced(path, request, picture, &error); break;
    case ioWEBP: status = DecodeWebpReduced(path, request, picture, &error); break;
    default: return false;
  }
  switch (status) {
    case TReducedStatus::NotHandled: return false;
    case TReducedStatus::Aborted: ok = Fail(TDecodeError::Aborted, error); return true;
    case TReducedStatus::Failed: ok = Fail(TDecodeError::Format, error); return true;
    case TReducedStatus::Ok: break;
  }
  // The orientation is applied, not noted: as with Qt's readers, the parameters keep only
  // what a metadata read found.
  if (fParams.OriginalWidth <= 0) {
    fParams.OriginalWidth = picture.Stored.width();
    fParams.OriginalHeight = picture.Stored.height();
  }
  image = std::move(picture.Image);
  ok = true;
  return true;
}

// Like LoadJpeg, but decodes straight from a stream, without fFileBuffer, fitting or any change of
// fParamsPath.
bool TImageDecoder::LoadFromStreamJpeg(QIODevice& stream, QImage& bitmap, QSize sizeHint) {
  fLastError.clear();
  fLastErrorKind = TDecodeError::None;
  if (Aborted()) return Fail(TDecodeError::Aborted, QStringLiteral("Aborted"));
  TJpegDecodeOptions options;
  options.SizeHint = sizeHint;
  options.ApplyOrientation = fOptions.AutoAdjustOrientation;
  options.WantIccProfile = fOptions.ColorManagement;
  options.Abort = &fAborted;
  options.Recycle = &fSpare;
  TJpegHeader header;
  QString error;
  QImage image;
  const TJpegStatus status = DecodeJpegStream(stream, options, image, &header, &error);
  if (status == TJpegStatus::Aborted) return Fail(TDecodeError::Aborted, error);
  if (status != TJpegStatus::Ok) return Fail(TDecodeError::Format, error);
  TakeJpegHeader(header, image);
  return Finish(image, bitmap, ioJPEG);
}
