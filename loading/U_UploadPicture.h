#pragma once
// The picture an upload sends: the file decoded upright (a RAW file through its embedded
// JPEG), brought to the upload size with the area-averaging reduction, its colours brought
// to sRGB (U_UploadColours.h), encoded as JPEG, with the capture date, the creator and the
// copyright, and the location only when the user allows it (U_UploadMetadata.h).
//
// Thread-safe: MakeUploadPicture uses a decoder of its own, so the upload worker calls it
// from its thread.

#include <QByteArray>
#include <QSize>
#include <QString>

// The program's upload settings (OriginalSize, UploadWidth, UploadHeight,
// UploadGpsLocation).
struct TUploadSize {
  bool OriginalSize = false;
  int UploadWidth = 800;
  int UploadHeight = 600;
  bool UploadGpsLocation = false;  // the picture's GPS position goes up with it
};

// The size a picture of upright size picture is uploaded at. Original size keeps it; so
// does a picture narrower and lower than the upload width and height. A wider picture gets
// the upload width, any other the upload height, the aspect kept (rounded half to even):
// 1600 x 1200 -> 800 x 600, 1200 x 1600 -> 800 x 1067, 800 x 500 -> 960 x 600.
QSize UploadTargetSize(QSize picture, const TUploadSize& settings);

struct TUploadPicture {
  QByteArray Jpeg;   // the bytes to send
  QString Name;      // the file name to upload under (a.NEF -> a.NEF.jpg)
  QSize Size;        // of the JPEG
  QString Error;     // why there is nothing to send
  bool Ok() const { return !Jpeg.isEmpty(); }
};

// The upload of the picture file at path, JPEG quality quality. On failure (a file that
// cannot be read or decoded) Jpeg is empty and Error says why; Name is set either way.
TUploadPicture MakeUploadPicture(const QString& path, const TUploadSize& settings, int quality);
