#pragma once
// JPEG decoding on libjpeg-turbo. Rows are decoded straight into the QImage (Format_RGB32,
// the format the view paints fastest), the DCT scales 1/2, 1/4 and 1/8 serve size hints,
// and an abort flag is checked between rows and during the input pass of progressive files.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <cstddef>
#include <functional>

class QIODevice;

struct TJpegDecodeOptions {
  // Requested size (0 x 0: full size). The largest DCT reduction is taken whose result still
  // covers the hint box fitted to the picture's aspect; never an enlargement.
  QSize SizeHint;
  int ScaleDenominator = 0;           // 1, 2, 4 or 8 chosen by the caller; 0: from SizeHint
  bool ApplyOrientation = true;       // turn the picture upright by its EXIF orientation
  bool WantIccProfile = false;        // return the embedded colour profile in the header
  const std::atomic<bool>* Abort = nullptr;
  // A picture whose memory may be decoded into when it has the output's size and format and
  // no other QImage shares it: a new 24-megapixel picture costs tens of milliseconds of page
  // faults before the first row is written.
  QImage* Recycle = nullptr;
  // When set, a large picture's copy fitted to the area FitArea gives (device pixels; see
  // FittedSize; asked again as the decode goes on, from another thread) is made while it
  // decodes, on another core, and put here; it is left null otherwise.
  QImage* Fitted = nullptr;
  std::function<QSize()> FitArea;
};

struct TJpegHeader {
  int Width = 0;        // as stored, before scaling and orientation
  int Height = 0;
  int Orientation = 1;  // from the EXIF block; 1 when absent
  bool Progressive = false;
  QByteArray IccProfile;  // only with WantIccProfile
};

enum class TJpegStatus { Ok, Failed, Aborted };

// Decodes a JPEG held in memory.
TJpegStatus DecodeJpeg(const uchar* data, size_t size, const TJpegDecodeOptions& options,
                       QImage& image, TJpegHeader* header, QString* error);
// Decodes from the stream's current position, reading only as far as the decoder needs.
TJpegStatus DecodeJpegStream(QIODevice& stream, const TJpegDecodeOptions& options, QImage& image,
                             TJpegHeader* header, QString* error);

// Reads the header (size, orientation) from the stream's current position; no pixels.
bool ReadJpegHeader(QIODevice& stream, TJpegHeader& header, QString* error);
bool ReadJpegHeader(const uchar* data, size_t size, TJpegHeader& header, QString* error);

// The DCT reduction (1, 2, 4 or 8) chosen for a stored size, its orientation and a hint.
int JpegScaleDenominator(int width, int height, int orientation, QSize hint);
