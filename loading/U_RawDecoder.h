#pragma once
// LibRaw behind a small interface: one processor per decoder object, reused from file to
// file, that stays open between a parameter read and the decode of the same file so that
// the file is identified only once. Cancel may be called from any thread.

#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>

class LibRaw;

enum class TRawStatus { Ok, Failed, Aborted };

class TRawDecoder {
 public:
  TRawDecoder();
  ~TRawDecoder();
  TRawDecoder(const TRawDecoder&) = delete;
  TRawDecoder& operator=(const TRawDecoder&) = delete;

  // Identifies the file; a second call for the same unchanged file keeps what the first read.
  bool Open(const QString& path, QString* error);
  void Close();
  bool IsOpen() const { return !fPath.isEmpty(); }

  QSize SensorSize() const;   // the visible area, as the sensor is oriented
  QSize OutputSize() const;   // a full-size decode, turned upright
  int Orientation() const;    // the camera's orientation as an EXIF value (1..8)

  // The preview LibRaw picks (usually the largest). A JPEG comes as its bytes, which stay
  // valid until the next call on this object; an uncompressed one comes decoded.
  struct TThumbnail {
    const uchar* Jpeg = nullptr;
    size_t JpegLength = 0;
    QImage Bitmap;
  };
  bool Thumbnail(TThumbnail& thumbnail, QString* error);

  // The size Develop would give, without developing; false when it is known beforehand
  // that it would fail (raw data beyond the end of the file, a picture too large).
  bool DevelopedSize(bool halfSize, bool applyOrientation, QSize& size) const;

  // Develops the raw data into a Format_RGB32 picture.
  TRawStatus Develop(bool halfSize, bool cameraWhiteBalance, bool applyOrientation, QImage& image,
                     QString* error);

  void Cancel();
  void ResetCancel();
  bool CancelRequested() const { return fCancel.load(std::memory_order_relaxed); }
  void NoteDataError() { fDataError = true; }

 private:
  // Whether the raw data of the open file lies in it: where LibRaw starts reading, and for
  // TIFF-structured files every strip and tile of the full-resolution pictures. Worked out
  // once per opening.
  bool RawDataInFile() const;

  std::unique_ptr<LibRaw> fRaw;
  std::atomic<bool> fCancel{false};
  QString fPath;
  qint64 fFileSize = 0;
  qint64 fFileTime = 0;
  bool fThumbUnpacked = false;
  bool fDataError = false;  // LibRaw ran out of data or met damaged data while reading
  enum class TDataCheck { NotYet, Inside, Missing };
  mutable TDataCheck fDataChecked = TDataCheck::NotYet;
};
