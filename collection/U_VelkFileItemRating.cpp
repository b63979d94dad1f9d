// The personal star rating: the commands that change it, its storage in the picture's
// files (sidecar, or the JPEG's XMP packet and EXIF rating tag), its reading from them,
// and the reload when another program changes a file.
#include "collection/U_VelkFileList.h"

#include "Common/U_UserInterface.h"
#include "Common/U_VelkCommon.h"
#include "collection/U_XmpData.h"
#include "loading/U_ExifMetadata.h"
#include "loading/U_Exiv2Init.h"
#include "loading/U_ImageParams.h"
#include "platform/U_FolderWatcher.h"
#include "platform/U_SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <sys/stat.h>

namespace {

QString SidecarOf(const QString& path) { return ChangeFileExt(path, QStringLiteral(".xmp")); }

bool UpdateXmpRatings(TXmpData& xmp, const QString& file, int32_t v) {
  xmp.SetXmpRating(v);
  xmp.SetMSPhotoRating(StarsToPercent(v));
  return xmp.UpdateRatings(file, false);
}

// Sets the EXIF rating tag of a JPEG held in memory, leaving the compressed picture as it
// is; a rejected picture (-1) gets no tag. Exiv2 writes back the XMP packet it read
// unchanged, so that the packet stays as the caller built it.
bool WriteExifRating(QByteArray& jpeg, int32_t v, QString& error) {
  InitExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()),
                                           static_cast<long>(jpeg.size()));
    if (!image.get()) return false;
    image->readMetadata();
    image->writeXmpFromPacket(true);
    Exiv2::ExifData& exif = image->exifData();
    const Exiv2::ExifKey key("Exif.Image.Rating");
    if (v < 0) {
      if (auto it = exif.findKey(key); it != exif.end()) exif.erase(it);
    } else {
      exif[key.key()] = static_cast<uint16_t>(v);  // SHORT, as the tag is defined
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf data = io.read(static_cast<long>(io.size()));
    jpeg = QByteArray(reinterpret_cast<const char*>(data.pData_), data.size_);
    return true;
  } catch (const std::exception& e) {
    error = QString::fromLocal8Bit(e.what());
    return false;
  }
}

// The rating of a JPEG without sidecar: the shell's property where the system has one,
// else the XMP packet (when the file has one) and the EXIF rating tag, written together
// in one replacement of the file.
bool WriteJpegRating(const QString& file, int32_t v, QString& error, bool& readOnly) {
  readOnly = false;
  if (IsReadOnlyFile(file)) {
    readOnly = true;
    return false;
  }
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
  bool ok = WriteExifRating(jpeg, v, error);
  if (!ok && error.isEmpty()) error = QStringLiteral("Error updating EXIF.");
  if (ok) ok = ReplaceFileContent(file, jpeg, &error);
  if (!xmpError.isEmpty()) error = xmpError;
  return ok;
}

}  // namespace

bool TVelkFileItem::RateUp() {
  const int32_t old = LocalRating();
  if (fOwner->InstantRating()) {
    fOwner->SendRatingValue(this, 1);
    FLocalRating = 0;
    SetCounters(FVotesMe + 1, FRatingMe + 1, FVotesAll + 1, FRatingAll + 1);
  } else if (old < 5) {
    FLocalRating = old + 1;
  }
  return CommitRating(old);
}

bool TVelkFileItem::RateDown() {
  const int32_t old = LocalRating();
  if (fOwner->InstantRating()) {
    fOwner->SendRatingValue(this, -1);
    FLocalRating = 0;
    SetCounters(FVotesMe + 1, FRatingMe - 1, FVotesAll + 1, FRatingAll - 1);
  } else if (old >= 0) {
    FLocalRating = old - 1;
  }
  return CommitRating(old);
}

bool TVelkFileItem::OverrideRating(int32_t value) {
  const int32_t old = LocalRating();
  FLocalRating = value;
  if (FVotesMe > 0) {
    fOwner->SendRatingValue(this, value - FRatingMe);
    FRatingMe = value;
  }
  return CommitRating(old);
}

bool TVelkFileItem::CommitRating(int32_t old) {
  const bool ok = SaveRating();
  if (ok) {
    fOwner->DoFileChanged();
  } else {
    FLocalRating = old;  // the vote counters of instant rating stay as they are
  }
  return ok;
}

bool TVelkFileItem::SaveRating() {
  TFolderWatcher* watch = fOwner->FolderWatch();
  const bool wasWatching = watch->Active();
  const QString watchedPath = watch->Path();
  if (wasWatching) watch->Stop();

  const int32_t v = std::clamp(LocalRating(), -1, 5);
  const QString sidecar = SidecarOf(FFilename);
  SetHasSidecar(QFileInfo::exists(sidecar));
  IUserInterface* ui = fOwner->OwnerWindow();
  bool ok = false;
  bool readOnly = false;
  QString error;
  bool reported = false;
  if (HasSidecar()) {
    TXmpData xmp;
    if (xmp.LoadXmpFile(sidecar)) ok = UpdateXmpRatings(xmp, sidecar, v);
    error = xmp.LastError();
  } else if (IsJpegFile(FFilename)) {
    if (!fOwner->WriteRating()) {
      if (ui)
        ui->MessageBox(QStringLiteral("Write rating for local files is disabled"),
                       ApplicationTitle(), TMsgIcon::Information);
      reported = true;
    } else {
      ok = WriteJpegRating(FFilename, v, error, readOnly);
    }
  } else {
    TXmpData xmp(true);
    ok = UpdateXmpRatings(xmp, sidecar, v);
    error = xmp.LastError();
  }
  if (ok && HasSideJpeg() && fOwner->WriteRating()) {
    QString sideError;
    bool sideReadOnly = false;
    WriteJpegRating(ChangeFileExt(FFilename, QStringLiteral(".jpg")), v, sideError, sideReadOnly);
  }
  if (!ok && !reported && ui) {
    QString text = QStringLiteral("Unable to write file rating for \"%1\".").arg(FileTitle());
    if (readOnly) {
      text += QStringLiteral(" File is read-only.");
    } else if (!error.isEmpty()) {
      text += QStringLiteral("\r\n") + error;
    }
    ui->MessageBox(text, ApplicationTitle(), TMsgIcon::Error);
  }
  if (wasWatching) watch->Start(watchedPath);
  return ok;
}

void TVelkFileItem::ReadEmbeddedRating(const TImageParams& io, bool reload) {
  const bool mayChange = LocalRating() == 0 || reload;
  TXmpData xmp;
  const bool hasPacket = !io.XMP_Info.isEmpty() && xmp.LoadXmpPacket(io.XMP_Info);
  if (hasPacket && xmp.XmpRating() > -2) {
    if (mayChange) SetLocalRating(xmp.XmpRating());
  } else if (hasPacket && xmp.MSPhotoRating() > -2) {
    if (mayChange && xmp.MSPhotoRating() > -1) SetLocalRating(PercentToStars(xmp.MSPhotoRating()));
  } else if (LocalRating() == 0 && io.EXIF_Rating() >= 0) {
    SetLocalRating(io.EXIF_Rating());
  }
}

void TVelkFileItem::LoadFileRating(const TImageParams* io, bool reload) {
  TImageParams own;
  if (!io) {
    if (!HasSidecar()) ReadMetadataFromFile(FFilename, own);
    io = &own;
  }
  if (!(reload && HasSidecar())) ReadEmbeddedRating(*io, reload);
  const QString sidecar = SidecarOf(FFilename);
  SetHasSidecar(QFileInfo::exists(sidecar));
  if ((LocalRating() == 0 || reload) && HasSidecar()) {
    TXmpData xmp;
    if (xmp.LoadXmpFile(sidecar)) {
      if (xmp.XmpRating() > -2) {
        SetLocalRating(xmp.XmpRating());
      } else if (xmp.MSPhotoRating() > -2) {
        SetLocalRating(PercentToStars(xmp.MSPhotoRating()));
      }
    }
  }
  if (IsRawExtension(FileExt()) && !HasSidecar()) {
    const QString sideJpeg = ChangeFileExt(FFilename, QStringLiteral(".jpg"));
    SetHasSideJpeg(QFileInfo::exists(sideJpeg));
    if (HasSideJpeg() && (LocalRating() == 0 || reload)) {
      TImageParams side;
      if (ReadMetadataFromFile(sideJpeg, side)) ReadEmbeddedRating(side, reload);
    }
  }
}

void TVelkFileList::StartFolderWatch(const QString& path) {
  // A catalog is a file: its pictures live in many folders, none of which is watched.
  if (QFileInfo(path).isDir()) {
    fFolderWatch->Start(path);
  } else {
    fFolderWatch->Stop();
  }
}

void TVelkFileList::FolderWatchNotify(const QString& fileName) {
  const bool sidecar = SameTextAscii(ExtractFileExt(fileName), u".xmp");
  TVelkFileItem* item = FindByFilename(fileName, sidecar);
  if (!item) return;
  // The stamp tells a new change from a second notification of one already handled. It
  // has the file system's full precision: with two-second steps, a change that another
  // program makes right after the previous one would be lost.
  if (FileWriteTime(fileName) == item->RatingAge()) return;
  item->LoadFileRating(nullptr, true);
  item->SetRatingAge(FileWriteTime(fileName));
  if (item == CurrentFile()) DoFileChanged();
}
