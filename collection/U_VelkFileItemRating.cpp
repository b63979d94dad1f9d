// The personal star rating's commands, their writing into the picture's files and the
// reading back from them (both through U_FileRating), and the reload when another program
// changes a file.
#include "collection/U_VelkFileList.h"

#include "Common/U_Extensions.h"
#include "Common/U_FileFacts.h"
#include "Common/U_FileNames.h"
#include "Common/U_RatingScale.h"
#include "Common/U_UserInterface.h"
#include "collection/U_FileRating.h"
#include "platform/U_FolderWatcher.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdint>

namespace {

// Counters come from the service and may sit anywhere in their range: they stop at its
// ends rather than wrap.
int32_t Step(int32_t counter, int64_t by) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{counter} + by, INT32_MIN, INT32_MAX));
}

}  // namespace

bool TVelkFileItem::RateUp() {
  const int32_t old = LocalRating();
  if (fOwner->InstantRating()) {
    fOwner->SendRatingValue(this, 1);
    FLocalRating = 0;
    SetCounters(Step(FVotesMe, 1), Step(FRatingMe, 1), Step(FVotesAll, 1), Step(FRatingAll, 1));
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
    SetCounters(Step(FVotesMe, 1), Step(FRatingMe, -1), Step(FVotesAll, 1), Step(FRatingAll, -1));
  } else if (old >= 0) {
    FLocalRating = old - 1;
  }
  return CommitRating(old);
}

bool TVelkFileItem::OverrideRating(int32_t value) {
  const int32_t old = LocalRating();
  FLocalRating = value;
  if (FVotesMe > 0) {
    // A re-rating changes the user's vote on the picture by the difference; it is no new
    // vote. The community sum holds the user's vote, so it moves by as much, as the
    // service counts it and as the next fetch of the counters will show.
    const int32_t change = Step(value, -int64_t{FRatingMe});
    fOwner->SendRatingValue(this, change, true);
    FRatingAll = Step(FRatingAll, change);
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

namespace {

// "Unable to write file rating for "name"." with why, as the user is told of a failed write.
QString WriteFailure(const QString& file, bool readOnly, const QString& error) {
  QString text = QStringLiteral("Unable to write file rating for \"%1\".").arg(ExtractFileName(file));
  if (readOnly) {
    text += QStringLiteral(" File is read-only.");
  } else if (!error.isEmpty()) {
    text += QStringLiteral("\r\n") + error;
  }
  return text;
}

}  // namespace

bool TVelkFileItem::SaveRating() {
  // Our own write must not come back as another program's change.
  TFolderWatcher* watch = fOwner->FolderWatch();
  const bool wasWatching = watch->Active();
  const QString watchedPath = watch->Path();
  if (wasWatching) watch->Stop();

  const TRatingWrite w = SaveFileRating({FFilename, fSideJpeg}, LocalRating(), fOwner->WriteRating());
  SetHasSidecar(w.HadSidecar);
  if (IUserInterface* ui = fOwner->OwnerWindow()) {
    if (w.Disabled) {
      ui->MessageBox(QStringLiteral("Write rating for local files is disabled"), ApplicationTitle(),
                     TMsgIcon::Information);
    } else if (!w.Ok) {
      ui->MessageBox(WriteFailure(FFilename, w.ReadOnly, w.Error), ApplicationTitle(), TMsgIcon::Error);
    } else if (w.SideJpegFailed) {
      // The picture has its rating; its side JPEG, which other programs read, does not.
      ui->MessageBox(WriteFailure(fSideJpeg, w.SideJpegReadOnly, w.SideJpegError), ApplicationTitle(),
                     TMsgIcon::Error);
    }
  }
  if (wasWatching) watch->Start(watchedPath);
  return w.Ok;
}

void TVelkFileItem::LoadFileRating(const TImageParams* io, bool reload) {
  const TRatingRead r = ReadFileRating({FFilename, fSideJpeg}, LocalRating(), reload, HasSidecar(), io);
  SetHasSidecar(r.HasSidecar);
  SetLocalRating(r.Rating);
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
