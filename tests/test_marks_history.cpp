// Undo and redo of rating changes over real files: each step written back through the one
// writer and read back from the files (by our reader, and by exiftool where it is there),
// a batch of the grid undone in one step, the redo side cleared by a new change, and a
// picture another program changed since left as that program left it, without a message
// box.

#include "session/U_MarksHistory.h"

#include "collection/U_FileRating.h"
#include "collection/U_VelkFileList.h"
#include "platform/U_FolderWatcher.h"
#include "session/U_PictureWriter.h"
#include "session/U_RatingClient.h"
#include "session/U_RatingCommands.h"
#include "support/MetadataProof.h"
#include "support/ProofJpegs.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class MarksHistory : public ::testing::Test {
protected:
  QTemporaryDir dir;
  TScriptedUserInterface ui;
  TVelkFileList files;
  TRatingClient ratingClient{files, files.Settings(), &ui};
  TFolderWatcher watch;
  TPictureWriter writer{&watch};
  TMarksHistory history;
  TRatingCommands rate{files, ratingClient, writer, &ui, &history};

  TVelkFileItem* Picture(const QString& name) {
    TVelkFileItem* item = files.Add();
    // With an XMP packet: the EXIF rating tags cannot hold a reject.
    item->SetFilename(WriteFile(dir, name, JpegWithSegmentsInUnusualOrder()));
    return item;
  }
  // The rating the picture's files give, as a reload reads it; it must match the item's.
  static int Stars(const TVelkFileItem* item) {
    const QString picture = item->Filename();
    const bool sidecar = QFileInfo::exists(TRatingFiles{picture, {}}.Sidecar());
    const int stars = ReadFileRating({picture, {}}, {}, true, sidecar, nullptr).Marks.Rating;
    EXPECT_EQ(stars, item->LocalRating()) << picture.toStdString() << ": the item and its file differ";
    return stars;
  }
};

TEST_F(MarksHistory, UndoAndRedoWalkTheRatingsOfAPictureBackAndForthInItsFile) {
  TVelkFileItem* a = Picture("a.jpg");
  ASSERT_TRUE(rate.OverrideRating(*a, TPictureMarks::Stars(3)));
  ASSERT_TRUE(rate.RateDown(*a));
  ASSERT_TRUE(rate.OverrideRating(*a, TPictureMarks::Stars(-1)));  // X
  ASSERT_EQ(Stars(a), -1);
  EXPECT_EQ(history.UndoCount(), 3);

  for (int expected : {2, 3, 0}) {
    const TMarksUndoResult r = rate.Undo();
    EXPECT_EQ(r.Applied, 1);
    EXPECT_EQ(r.Picture, a->Filename());
    EXPECT_EQ(Stars(a), expected);
  }
  TMarksUndoResult none = rate.Undo();
  EXPECT_EQ(none.Applied, 0);
  EXPECT_EQ(none.Status, "Nothing to undo");
  EXPECT_EQ(Stars(a), 0);

  for (int expected : {3, 2, -1}) {
    EXPECT_EQ(rate.Redo().Applied, 1);
    EXPECT_EQ(Stars(a), expected);
  }
  if (HaveExifTool()) {
    // Another program reads the reject that came back.
    const TExifToolValues values = ExifToolValues({a->Filename()}).value(0);
    EXPECT_EQ(values.value("XMP-xmp:Rating").toInt(), -1);
  }
  EXPECT_EQ(rate.Redo().Status, "Nothing to redo");

  // A new change after an undo clears the redo side, as in any editor.
  ASSERT_EQ(rate.Undo().Applied, 1);
  EXPECT_TRUE(history.CanRedo());
  ASSERT_TRUE(rate.OverrideRating(*a, TPictureMarks::Stars(5)));
  EXPECT_FALSE(history.CanRedo());
  EXPECT_EQ(rate.Redo().Applied, 0);
  EXPECT_EQ(Stars(a), 5);
  ASSERT_EQ(rate.Undo().Applied, 1);
  EXPECT_EQ(Stars(a), 2);
  EXPECT_EQ(ui.Count(), 0);
}

TEST_F(MarksHistory, ABatchIsOneStepAndTheBoundDropsTheOldestSteps) {
  TVelkFileItem* a = Picture("a.jpg");
  TVelkFileItem* b = Picture("b.jpg");
  TVelkFileItem* c = Picture("c.jpg");
  ASSERT_TRUE(rate.OverrideRating(*a, TPictureMarks::Stars(1)));
  ASSERT_TRUE(rate.OverrideRating(*b, TPictureMarks::Stars(-1)));
  {
    const TMarksHistory::TBatch batch(history);
    for (TVelkFileItem* item : {a, b, c}) ASSERT_TRUE(rate.OverrideRating(*item, TPictureMarks::Stars(4)));
  }
  ASSERT_TRUE(rate.OverrideRating(*c, TPictureMarks::Stars(5)));  // after the batch: a step of its own
  EXPECT_EQ(history.UndoCount(), 4);

  ASSERT_EQ(rate.Undo().Applied, 1);
  EXPECT_EQ(Stars(c), 4);
  const TMarksUndoResult r = rate.Undo();
  EXPECT_EQ(r.Applied, 3);
  EXPECT_EQ(r.Status, "Undone: 3 pictures");
  EXPECT_EQ(r.Picture, a->Filename());  // the batch's first picture is shown
  EXPECT_EQ(Stars(a), 1);
  EXPECT_EQ(Stars(b), -1);
  EXPECT_EQ(Stars(c), 0);
  EXPECT_EQ(rate.Redo().Applied, 3);
  for (TVelkFileItem* item : {a, b, c}) EXPECT_EQ(Stars(item), 4);

  // Bounded: the oldest steps go.
  for (int i = 0; i < TMarksHistory::kMaxSteps + 5; ++i)
    ASSERT_TRUE(rate.OverrideRating(*a, TPictureMarks::Stars(i % 2 ? 2 : 3)));
  EXPECT_EQ(history.UndoCount(), TMarksHistory::kMaxSteps);
}

TEST_F(MarksHistory, APictureChangedByAnotherProgramIsLeftAsItIsWithAShortNote) {
  TVelkFileItem* a = Picture("a.jpg");
  TVelkFileItem* b = Picture("b.jpg");
  ASSERT_TRUE(rate.OverrideRating(*a, TPictureMarks::Stars(4)));
  ASSERT_TRUE(rate.OverrideRating(*b, TPictureMarks::Stars(2)));
  // Another program rates a.jpg 1 star; this program has not read it yet.
  QString error;
  bool readOnly = false;
  ASSERT_TRUE(WriteJpegRating(a->Filename(), 1, error, readOnly)) << error.toStdString();

  EXPECT_EQ(rate.Undo().Applied, 1);  // b's step is untouched by it
  EXPECT_EQ(Stars(b), 0);
  const TMarksUndoResult r = rate.Undo();
  EXPECT_EQ(r.Applied, 0);
  EXPECT_EQ(r.Skipped, 1);
  EXPECT_EQ(r.Status, "\"a.jpg\" changed since or is gone; left as it is");
  EXPECT_EQ(ReadFileRating({a->Filename(), {}}, {}, true, false, nullptr).Marks.Rating, 1);
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(history.RedoCount(), 1);  // b's step only: nothing of a's to redo
  EXPECT_EQ(ui.Count(), 0);        // a note, not a message box

  // Nor is a step undone whose picture left the collection.
  ASSERT_TRUE(rate.OverrideRating(*b, TPictureMarks::Stars(3)));
  files.Clear();
  EXPECT_EQ(rate.Undo().Skipped, 1);
  EXPECT_EQ(ReadFileRating({dir.filePath("b.jpg"), {}}, {}, true, false, nullptr).Marks.Rating, 3);
}

}  // namespace
