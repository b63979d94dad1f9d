#include "session/U_RatingCommands.h"

#include "Common/U_FileNames.h"
#include "Common/U_UserInterface.h"
#include "collection/U_VelkFileList.h"
#include "session/U_RatingClient.h"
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

TRatingCommands::TRatingCommands(TVelkFileList& files, TRatingClient& rating, TPictureWriter& writer, IUserInterface* ui)
    : fFiles(files), fRating(rating), fWriter(writer), fUi(ui) {}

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

bool TRatingCommands::Commit(TVelkFileItem& item, const TPictureMarks& old) {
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
    fFiles.DoFileChanged();
  } else {
    item.StoreMarks(old);  // the vote counters of instant rating stay as they are
  }
  return w.Ok;
}
