#pragma once
// The decoder facade: one object per thread, reused from file to file, that reads a
// picture's parameters without its pixels and decodes every supported format into a
// QImage (Format_RGB32, or Format_ARGB32_Premultiplied for pictures with transparency).
//
// Formats: JPEG on libjpeg-turbo (DCT-scaled toward a size hint, EXIF orientation applied);
// PNG, BMP, GIF, TIFF and WebP through Qt's image plug-ins (PNG, TIFF and WebP through our
// reduced readers for small previews, see U_ReducedDecode.h); JPEG 2000 through OpenJPEG;
// PSD and TGA through our own readers; camera RAW through LibRaw, with
// the embedded previews, the CR3 preview boxes and Exiv2's preview list as sources. The
// format is detected by content; the extension only decides where content cannot.
//
// Threads: every call but Abort belongs to the thread that owns the object. Abort may come
// from any thread; it stops a decode in progress soon and makes every later decode fail at
// once, until ResetAbort.

#include "loading/U_ImageParams.h"
#include "loading/U_JpegDecoder.h"

#include <QImage>
#include <QSize>
#include <functional>
#include <QString>
#include <atomic>
#include <memory>

class QIODevice;
class TRawDecoder;

enum class TRawEmbeddedJpegLoading {
  Full,    // the embedded JPEG at its own size
  Scaled,  // DCT-reduced toward the decode's size hint, never below the minimum size
};

struct TDecoderOptions {
  bool AutoAdjustOrientation = true;  // decoded pictures are turned upright
  bool ReadMetadata = true;           // ReadParams also reads EXIF, GPS, XMP and IPTC

  bool RAW_HalfSize = false;          // raw data developed at half size
  bool RAW_UseCameraWB = true;        // the camera's white balance
  // Prefer an embedded JPEG of at least RAW_EmbeddedJpegMinWidth x MinHeight (either way
  // round) to the raw data. After a decode of a RAW file it reads whether a preview was
  // taken: false when the decoder fell back to the raw data.
  bool RAW_GetEmbeddedJpeg = false;
  TRawEmbeddedJpegLoading RAW_EmbeddedJpegLoading = TRawEmbeddedJpegLoading::Full;
  int RAW_EmbeddedJpegMinWidth = 0;
  int RAW_EmbeddedJpegMinHeight = 0;
  // A RAW file is answered with its small EXIF thumbnail when it has one.
  bool RAW_GetExifThumbnail = false;
  // A JPEG is answered with its EXIF thumbnail when it has one (the fast preview's use).
  bool JPEG_GetExifThumbnail = false;
  // The view's area in device pixels, asked again while a large JPEG decodes (the window may
  // be resized meanwhile): the picture's copy fitted to it is made during the decode
  // (Fitted). Unset or empty: none.
  std::function<QSize()> FitArea;
  // Pictures that carry a colour profile other than sRGB are converted to sRGB (the image
  // loader's pictures for the screen).
  bool ColorManagement = false;
  // PNG, TIFF and WebP are decoded toward the size hint by our own reduced readers, which
  // an Abort stops between rows (the fast preview's use); otherwise Qt's readers decode
  // them whole.
  bool ReducedDecodes = false;
};

// Where the picture of a RAW decode comes from: one of the file's previews, or its raw
// data developed.
enum class TRawSource { None, Preview, RawData };
struct TRawPick {
  TRawSource Source = TRawSource::None;
  QSize Size;  // the preview as stored, or the developed picture (upright)
  // Which preview: "LibRaw", "CR3 preview", "CR3 thumbnail", "CR3 JPEG", "X3F", "Exiv2".
  QString Origin;
  bool operator==(const TRawPick&) const = default;
};

enum class TDecodeError {
  None,
  FileOpen,  // the file could not be opened; LastError holds the system's reason
  Format,    // not a picture, damaged, or of an unsupported kind
  Aborted,
};

class TImageDecoder {
 public:
  TImageDecoder();
  ~TImageDecoder();
  TImageDecoder(const TImageDecoder&) = delete;
  TImageDecoder& operator=(const TImageDecoder&) = delete;

  TDecoderOptions& Options() { return fOptions; }
  const TDecoderOptions& Options() const { return fOptions; }

  TImageParams& Params() { return fParams; }
  const TImageParams& Params() const { return fParams; }
  void ResetParams();

  // Fills the parameters from the file without decoding pixels: Width x Height (what a full
  // decode would give, upright), OriginalWidth x OriginalHeight (as stored; for RAW the
  // sensor), the file type and, with ReadMetadata, the metadata (for CR3 files from the
  // CMT1/CMT2 boxes). True when the size is known.
  bool ReadParams(const QString& path);

  // Decodes the file. A size hint (0 x 0 = full size) lets JPEG, JPEG 2000 and scaled
  // embedded JPEGs decode smaller, and PNG, TIFF and WebP with ReducedDecodes; other formats
  // ignore it. Afterwards the parameters' Width and Height are the decoded size and
  // FileType the file's type. The metadata of an earlier ReadParams of the same file are
  // kept; for another file they are cleared. On failure bitmap is left as it was. Emptying
  // bitmap before the call lets the decoder reuse the memory of the previous picture it
  // produced.
  bool LoadFromFile(const QString& path, QImage& bitmap, QSize sizeHint = {});

  // A JPEG file's decode in two halves, for a thread that starts before the application
  // object exists. DecodeJpegPixels reads the file and decodes its pixels (with the loader's
  // options: orientation, colour profile kept, fitted copy) using system calls, libjpeg and
  // plain memory alone: it creates no QObject and touches nothing Qt keeps per thread (no
  // QThread, thread pool, event dispatcher, logging category, QCoreApplication), so that Qt
  // still takes the thread that builds the application for its main thread. Once the
  // application exists, FinishJpegDecode reads the file's parameters and metadata and gives
  // what ReadParams and LoadFromFile would have given together. False when the file is not
  // a JPEG or cannot be read or decoded (LastError tells).
  bool DecodeJpegPixels(const QString& path);
  bool FinishJpegDecode(const QString& path, QImage& bitmap);

  // Which source a decode of the RAW file at path would take with the current options,
  // and the size of its picture, without decoding pixels: previews are judged by their
  // headers, the raw data by the sensor. False, with Source None, when the file is not a
  // RAW file or offers nothing. A decode with the same options takes the same source, but
  // for raw data that fails to develop (a file cut short): the decode then falls back to
  // the largest preview, as always.
  bool PickRawSource(const QString& path, TRawPick& pick);

  // The EXIF thumbnail of a JPEG alone, upright unless AutoAdjustOrientation is off; false
  // without one, or when its long side is below minSide pixels.
  bool LoadJpegExifThumbnail(const QString& path, QImage& image, int minSide = 0);

  // Decodes a JPEG from the stream's current position (the preview inside a RAW file),
  // reading only as far as the JPEG's end.
  bool LoadFromStreamJpeg(QIODevice& stream, QImage& bitmap, QSize sizeHint = {});

  // A picture nobody else holds any more (one the view let go of): a later JPEG decode of
  // the same size writes into its memory instead of new memory, which costs a page fault
  // every 4 KB. Kept unless the decoder holds a free picture at least as large already.
  void OfferSpare(QImage picture);

  // The picture last decoded fitted to Options().FitArea, when that copy was made while it
  // decoded; null otherwise.
  const QImage& Fitted() const { return fFitted; }

  void Abort();
  bool Aborted() const { return fAborted.load(); }
  void ResetAbort();

  QString LastError() const { return fLastError; }
  TDecodeError LastErrorKind() const { return fLastErrorKind; }

  // The type a file's first bytes show; the extension decides only where they cannot
  // (TGA, headerless RAW, TIFF-structured RAW).
  static TIOFileType DetectFileType(const QString& path, const QByteArray& head);

 private:
  bool Fail(TDecodeError kind, const QString& text);
  bool Finish(QImage& decoded, QImage& bitmap, TIOFileType type);
  bool LoadJpeg(const QString& path, QImage& image);
  // Decodes the JPEG held in fFileBuffer.
  bool DecodeJpegBuffer(QImage& image, TJpegHeader& header);
  // What the JPEG's own header adds to the parameters and the picture (its colour profile).
  void TakeJpegHeader(const TJpegHeader& header, QImage& image);
  // With pick, nothing is decoded: the source that would be taken is written there.
  bool LoadRaw(const QString& path, QImage& image, QSize hint, bool cr3, bool x3f,
               TRawPick* pick = nullptr);
  bool DecodeRawPreviewJpeg(const uchar* data, size_t size, QSize hint, QImage& image);
  bool LoadWithQt(const QString& path, TIOFileType type, QImage& image);
  // True when a reduced reader answered (ok tells how); false leaves the file to Qt.
  bool LoadReduced(const QString& path, TIOFileType type, QImage& image, bool& ok);
  bool ReadWholeFile(const QString& path, QByteArray& data);
  void NoteOrientation(int orientation);

  TDecoderOptions fOptions;
  TImageParams fParams;
  QString fParamsPath;  // the file the parameters describe
  std::unique_ptr<TRawDecoder> fRaw;
  std::atomic<bool> fAborted{false};
  QString fLastError;
  TDecodeError fLastErrorKind = TDecodeError::None;
  QSize fHint;
  // The last JPEG picture handed out. Once its receiver lets go of it, the next picture of
  // the same size is decoded into its memory instead of a new allocation.
  QImage fSpare;
  QByteArray fFileBuffer;  // the JPEG file being decoded
  QImage fFitted;
  // The first half of a JPEG decode (DecodeJpegPixels), waiting for its second.
  struct TEarlyJpeg {
    QString Path;
    QImage Image;
    TJpegHeader Header;
  };
  TEarlyJpeg fEarly;
};

