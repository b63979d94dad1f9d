#include "session/U_RatingCommands.h"

#include "Common/U_FileNames.h"
#include "Common/U_UserInterface.h"
#include "collection/U_VelkFileList.h"
#include "session/U_RatingClient.h"
#include "session/U_MarksHistory.h"
#include "session/U_PictureWriter.h"

#include <algorithm>
#include <cstdint>

namespace {

// Counters come from the service and may sit anywhere in their range: they stop at its
// ends rather than wrap.
int32_t Step(int32_t counter, int64_t by) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{counter} + by, INT32_MIN, INT32_MAX));
}

// "Unable to write file rating for "name"." with why, as the user is told of a failed write.
QString WriteFailure(const TFileWriteOutcome& f) {
  QString text = QStringLiteral("Unable to write file rating for \"%1\".").arg(ExtractFileName(f.File));
  if (f.ReadOnly) {
    text += QStringLiteral(" File is read-only.");
  } else if (!f.Error.isEmpty()) {
    text += QStringLiteral("\r\n") + f.Error;
  }
  return text;
}

}  // namespace

TRatingCommands::TRatingCommands(TVelkFileList& files, TRatingClient& rating, TPictureWriter& writer, IUserInterface* ui,
                                 TMarksHistory* history)
    : fFiles(files), fRating(rating), fWriter(writer), fUi(ui), fHistory(history) {}

bool TRatingCommands::RateUp(TVelkFileItem& item) {
  const TPictureMarks old = item.Marks();
  if (fFiles.Settings().InstantRating) {
    fRating.SendRatingValue(&item, 1);
    item.StoreMarks(TPictureMarks::Stars(0));
    item.SetCounters(Step(item.VotesMe(), 1), Step(item.RatingMe(), 1), Step(item.VotesAll(), 1),
                     Step(item.RatingAll(), 1));
  } else if (old.Rating < 5) {
    item.StoreMarks(TPictureMarks::Stars(old.Rating + 1));
  }
  return Commit(item, old);
}

bool TRatingCommands::RateDown(TVelkFileItem& item) {
  const TPictureMarks old = item.Marks();
  if (fFiles.Settings().InstantRating) {
    fRating.SendRatingValue(&item, -1);
    item.StoreMarks(TPictureMarks::Stars(0));
    item.SetCounters(Step(item.VotesMe(), 1), Step(item.RatingMe(), -1), Step(item.VotesAll(), 1),
                     Step(item.RatingAll(), -1));
  } else if (old.Rating >= 0) {
    item.StoreMarks(TPictureMarks::Stars(old.Rating - 1));
  }
  return Commit(item, old);
}

bool TRatingCommands::OverrideRating(TVelkFileItem& item, const TPictureMarks& marks) {
  const TPictureMarks old = item.Marks();
  item.StoreMarks(marks);
  if (item.VotesMe() > 0) {
    // A re-rating changes the user's vote on the picture by the difference; it is no new
    // vote. The community sum holds the user's vote, so it moves by as much, as the
    // service counts it and as the next fetch of the counters will show.
    const int32_t change = Step(marks.Rating, -int64_t{item.RatingMe()});
    fRating.SendRatingValue(&item, change, true);
    item.SetCounters(item.VotesMe(), marks.Rating, item.VotesAll(), Step(item.RatingAll(), change));
  }
  return Commit(item, old);
}

bool TRatingCommands::Commit(TVelkFileItem& item, const TPictureMarks& old, bool record) {
  const TPictureWriteResult w =
      fWriter.WriteMarks({item.Filename(), item.SideJpeg()}, item.Marks(), fFiles.Settings().WriteRating);
  item.SetHasSidecar(w.HadSidecar);
  if (fUi) {
    if (w.Refused) {
      fUi->MessageBox(QStringLiteral("Write rating for local files is disabled"), ApplicationTitle(),
                      TMsgIcon::Information);
    } else if (const TFileWriteOutcome* failed = w.Failure()) {
      // A side JPEG that failed leaves the picture rated; other programs read that JPEG.
      fUi->MessageBox(WriteFailure(*failed), ApplicationTitle(), TMsgIcon::Error);
    }
  }
  if (w.Ok) {
    // A vote of instant rating that left the marks as they were is no step to undo.
    if (record && fHistory && item.Marks() != old) fHistory->Record({item.Filename(), item.SideJpeg()}, old, item.Marks());
    fFiles.DoFileChanged();
  } else {
    item.StoreMarks(old);  // the vote counters of instant rating stay as they are
  }
  return w.Ok;
}

TMarksUndoResult TRatingCommands::Undo() { return Apply(true); }

TMarksUndoResult TRatingCommands::Redo() { return Apply(false); }

TMarksUndoResult TRatingCommands::Apply(bool undo) {
  TMarksUndoResult result;
  if (!fHistory) return result;
  TMarksStep step = undo ? fHistory->TakeUndo() : fHistory->TakeRedo();
  if (step.isEmpty()) {
    result.Status = undo ? QStringLiteral("Nothing to undo") : QStringLiteral("Nothing to redo");
    return result;
  }
  TMarksStep done;
  TMarksStep rest;  // after a failed write: stays on its side, to be tried again
  QString skipped;
  bool failed = false;
  // Newest first, so that a picture changed twice in one step ends at its first "before".
  for (int i = undo ? int(step.size()) - 1 : 0; undo ? i >= 0 : i < int(step.size()); i += undo ? -1 : 1) {
    const TMarksChange& change = step[i];
    const TPictureMarks from = undo ? change.After : change.Before;
    const TPictureMarks to = undo ? change.Before : change.After;
    if (failed) {
      undo ? rest.prepend(change) : rest.append(change);
      continue;
    }
    TVelkFileItem* item = fFiles.FindByExactFilename(change.Files.Picture);
    // Another program's change (or a reload that read other marks) is the newer one.
    if (!item || item->Marks() != from || fHistory->ChangedSince(change.Files)) {
      ++result.Skipped;
      if (skipped.isEmpty()) skipped = ExtractFileName(change.Files.Picture);
      continue;
    }
    item->StoreMarks(to);
    if (!Commit(*item, from, false)) {
      failed = true;  // told to the user; the rest of the step stays as it is
      undo ? rest.prepend(change) : rest.append(change);
      continue;
    }
    fHistory->Wrote(change.Files);
    done.prepend(change);
    ++result.Applied;
    result.Picture = change.Files.Picture;
  }
  if (undo) {
    // done is in the step's order again (prepended while walking backwards).
    fHistory->PushRedo(done);
    fHistory->PushUndo(rest);
  } else {
    TMarksStep forwards;
    for (auto it = done.crbegin(); it != done.crend(); ++it) forwards << *it;
    fHistory->PushUndo(forwards);
    fHistory->PushRedo(rest);
  }
  if (result.Skipped > 0) {
    // Quiet, not an error: the user sees the picture as the other program left it.
    result.Status = result.Skipped == 1
                        ? QStringLiteral("\"%1\" changed since or is gone; left as it is").arg(skipped)
                        : QStringLiteral("%1 pictures changed since or are gone; left as they are").arg(result.Skipped);
  } else if (result.Applied > 0) {
    result.Status = undo ? QStringLiteral("Undone") : QStringLiteral("Redone");
    if (result.Applied > 1) result.Status += QStringLiteral(": %1 pictures").arg(result.Applied);
  }
  return result;
}
