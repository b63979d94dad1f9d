/*
 * Reads and writes a picture's star rating across its possible files. Saving picks one target in
 * order (an existing sidecar, the JPEG itself, else a new sidecar) and then mirrors a successful
 * write into a RAW file's side JPEG. Reading starts from the marks in memory and lets the embedded
 * metadata, then the sidecar, then the side JPEG, supply the rating. The result structs carry
 * flags and error text back to the caller instead of failing as a whole.
 */
#include "collection/U_FileRating.h"

#include "Common/U_Extensions.h"
#include "Common/U_FileFacts.h"
#include "Common/U_FileNames.h"
#include "Common/U_RatingScale.h"
#include "loading/U_XmpData.h"
#include "loading/U_ExifMetadata.h"
#include "loading/U_ImageParams.h"
#include "loading/U_JpegMetaEditor.h"
#include "platform/U_SafeFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr quint16 kRatingTag = 0x4746;
constexpr quint16 kRatingPercentTag = 0x4749;

bool UpdateXmpRatings(TXmpData& xmp, const QString& file, int32_t v) {
  xmp.SetXmpRating(v);
  xmp.SetMSPhotoRating(StarsToPercent(v));
  return xmp.UpdateRatings(file, false);
}

// IFD0's Rating and RatingPercent, in agreement; a rejected picture has neither.
bool SetExifRating(QByteArray& jpeg, int32_t v, QString& error) {
  TJpegMetaEditor editor(std::move(jpeg));
  const bool ok = v < 0 ? editor.RemoveTag(TExifDir::Ifd0, kRatingTag) &&
                              editor.RemoveTag(TExifDir::Ifd0, kRatingPercentTag)
                        : editor.SetIntegerTag(TExifDir::Ifd0, kRatingTag, quint32(v)) &&
                              editor.SetIntegerTag(TExifDir::Ifd0, kRatingPercentTag, quint32(StarsToPercent(v)));
  if (!ok) error = editor.LastError();
  // The bytes were moved into the editor, so they must be taken back on success and failure alike,
  // or the caller is left with an emptied array.
  jpeg = editor.Data();  // as it was when an edit failed
  return ok;
}

// One source's say on the rating, as the embedded metadata of a picture give it: the XMP
// rating when present, else the desktop photo rating, else the EXIF tag (only while unrated).
int32_t EmbeddedRating(const TImageParams& io, int32_t current, bool reload) {
  // Worked case: current 3 and reload false give mayChange false, so a packet saying 5 still
  // returns 3.
  const bool mayChange = current == 0 || reload;
  TXmpData xmp;
  const bool hasPacket = !io.XMP_Info.isEmpty() && xmp.LoadXmpPacket(io.XMP_Info);
  // Values above -2 count as present; an MS photo rating of -1 leaves current as it is.
  if (hasPacket && xmp.XmpRating() > -2) return mayChange ? xmp.XmpRating() : current;
  if (hasPacket && xmp.MSPhotoRating() > -2)
    return mayChange && xmp.MSPhotoRating() > -1 ? PercentToStars(xmp.MSPhotoRating()) : current;
  if (current == 0 && io.EXIF_Rating() >= 0) return io.EXIF_Rating();
  return current;
}

}  // namespace

QString TRatingFiles::Sidecar() const { return ChangeFileExt(Picture, QStringLiteral(".xmp")); }

bool WriteJpegRating(const QString& file, int32_t v, QString& error, bool& readOnly) {
  readOnly = false;
  if (IsReadOnlyFile(file)) {
    readOnly = true;
    return false;
  }
  // A negative (rejected) rating goes to SetShellRating as 65535; when that call succeeds, no
  // bytes are edited here.
  if (SetShellRating(file, v < 0 ? 65535u : static_cast<quint32>(v))) return true;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    error = f.errorString();
    return false;
  }
  QByteArray jpeg = f.readAll();
  f.close();
  QString xmpError;
  TXmpData xmp;
  if (xmp.LoadXmpFromJpgStream(jpeg)) {
    xmp.SetXmpRating(v);
    xmp.SetMSPhotoRating(StarsToPercent(v));
    if (!xmp.WriteJpegXmpSegment(jpeg)) xmpError = QStringLiteral("Error updating XMP.");
  } else if (!xmp.LastError().isEmpty()) {
    // A packet refused as crafted: the EXIF tag alone would contradict it.
    error = xmp.LastError();
    return false;
  }
  // The result depends only on the EXIF edit and the file replacement; a failed XMP segment write
  // shows up only in error, through the override below.
  bool ok = SetExifRating(jpeg, v, error);
  if (!ok && error.isEmpty()) error = QStringLiteral("Error updating EXIF.");
  if (ok) ok = ReplaceFileContent(file, jpeg, &error);
  if (!xmpError.isEmpty()) error = xmpError;
  return ok;
}

TRatingWrite SaveFileRating(const TRatingFiles& files, const TPictureMarks& marks, bool writeRating) {
  TRatingWrite w;
  const int32_t v = marks.StoredRating();
  const QString sidecar = files.Sidecar();
  w.HadSidecar = QFileInfo::exists(sidecar);
  if (w.HadSidecar) {
    TXmpData xmp;
    // A sidecar that cannot be loaded leaves Ok false and is not rewritten.
    if (xmp.LoadXmpFile(sidecar)) w.Ok = UpdateXmpRatings(xmp, sidecar, v);
    w.Error = xmp.LastError();
  } else if (IsJpegFile(files.Picture)) {
    if (!writeRating) {
      w.Disabled = true;
      return w;
    }
    w.Ok = WriteJpegRating(files.Picture, v, w.Error, w.ReadOnly);
  } else {
    // No sidecar and not a JPEG: the rating goes into a newly created sidecar.
    TXmpData xmp(true);
    w.Ok = UpdateXmpRatings(xmp, sidecar, v);
    w.Error = xmp.LastError();
  }
  // The side JPEG is written only after the picture's own write succeeded, and only while writing
  // into JPEGs is allowed.
  if (w.Ok && !files.SideJpeg.isEmpty() && writeRating)
    w.SideJpegFailed = !WriteJpegRating(files.SideJpeg, v, w.SideJpegError, w.SideJpegReadOnly);
  return w;
}

TRatingRead ReadFileRating(const TRatingFiles& files, const TPictureMarks& current, bool reload, bool knownSidecar,
                           const TImageParams* io) {
  TRatingRead r;
  r.Marks = current;
  int32_t& rating = r.Marks.Rating;
  TImageParams own;
  if (!io) {
    // With a known sidecar and no io, the picture's own metadata is not read, so own stays empty.
    if (!knownSidecar) ReadMetadataFromFile(files.Picture, own);
    io = &own;
  }
  if (!(reload && knownSidecar)) rating = EmbeddedRating(*io, rating, reload);
  const QString sidecar = files.Sidecar();
  r.HasSidecar = QFileInfo::exists(sidecar);
  // The sidecar wins on reload or while the rating is still 0.
  if ((rating == 0 || reload) && r.HasSidecar) {
    TXmpData xmp;
    if (xmp.LoadXmpFile(sidecar)) {
      if (xmp.XmpRating() > -2)
        rating = xmp.XmpRating();
      else if (xmp.MSPhotoRating() > -2)
        rating = PercentToStars(xmp.MSPhotoRating());
    }
  }
  // The side JPEG is consulted only when there is no sidecar.
  if (!files.SideJpeg.isEmpty() && !r.HasSidecar && (rating == 0 || reload)) {
    TImageParams side;
    if (ReadMetadataFromFile(files.SideJpeg, side)) rating = EmbeddedRating(side, rating, reload);
  }
  return r;
}
