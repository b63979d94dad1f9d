#pragma once
// What the image loader is asked and what it answers: plain values that cross from a view's
// loader to the loader thread and back, the load status that ranks pictures, and the load
// notifications. The loader knows file names and views (by a number it gave out) only; what
// a result changes in a photo item is the collection's business.

#include "loading/U_ExifSummary.h"
#include "loading/U_ImageParams.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// How far the shown picture got; the numeric order ranks the pictures.
enum ELoadStatus : uint8_t {
  stNone = 0,
  stWinPreview = 1,
  stEmbeddedJpeg = 2,
  stImEnPreview = 3,
  stFullImage = 4,
  stFailed = 5,
  stPreload = 6,
};

// The identifier text of a status: "stNone" ... "stPreload"; empty for other values.
QString StatusName(ELoadStatus status);

using TWaitIndicatorEvent = std::function<void(bool Active)>;

// A view the loader serves, by the number TMyImageLoader::AddView gave it; 0 is none.
using TLoadView = int;

struct TLoadRequest {
  TLoadView View = 0;        // the view that asks: its fit area, its results
  QString Filename;
  bool Preload = false;      // a photo ahead, cached without being shown
  // The whole picture at its full size for the magnifier, decoded once with the magnifier's
  // options, not cached, answered by one result (its picture, or none when it failed).
  bool Larger = false;
  bool PreviewOnly = false;  // previews of at least 1024 pixels are final
  bool UseCache = true;      // look up and fill the four-slot cache
  QSize ViewSize;            // the display area, for the log
  QSize FitArea;             // device pixels a fitted copy fills; empty: the last one given
};

// What the loader learned about the photo beside its picture.
struct TPhotoFacts {
  bool HasRecordingDate = false;  // the parameters were read
  double RecordingDate = 0;       // days since 1899-12-30; 0 without an EXIF date
  bool HasSummary = false;        // the EXIF summary lines were built
  TExifSummary Summary;
  std::optional<bool> CannotLoad;   // known once the full decode was tried
};

struct TLoadResult {
  TLoadView View = 0;  // the view that asked
  QString Filename;
  bool Preload = false;
  bool Larger = false;  // the magnifier's picture
  QImage Bitmap;  // null for a failure and for a preload's end
  QImage Fitted;  // Bitmap scaled to fit the asking view's latest area, or null
  TImageParams Params;
  ELoadStatus Status = stNone;
  bool Done = false;  // no better picture of this photo follows in this cycle
  QString Error;      // why the file could not be opened; empty otherwise
  TPhotoFacts Facts;
};
