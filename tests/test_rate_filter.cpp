// The rate-filter wizard as a real dialog over a real collection: what it counts, what it
// lists and what its last step does.

#include "app/dialogs/F_RateFilter.h"

#include "collection/U_FolderOpener.h"
#include "collection/U_RateSelection.h"
#include "collection/U_ReplaceQuestion.h"
#include "collection/U_VelkFileList.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

namespace {

class RateFilter : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  TScriptedUserInterface ui;
  TVelkFileList files{&ui};
  QWidget main;
  std::unique_ptr<TfrmRateFilter> wizard;

  void SetUp() override { wizard = std::make_unique<TfrmRateFilter>(&files, ui, &main); }

  void AddPictures(const std::vector<int>& ratings) {
    for (size_t i = 0; i < ratings.size(); ++i) {
      TVelkFileItem* item = files.Add();
      item->SetFilename(WriteFile(dir, QString("p%1.jpg").arg(i), "x"));
      item->SetLocalRating(ratings[i]);
    }
    files.Init(dir.path());
  }

  // Runs Execute with `steps` taken once the dialog shows; a step that does not close it
  // leaves it to be cancelled.
  bool Run(const std::function<void()>& steps) {
    QTimer::singleShot(0, wizard.get(), [&] {
      steps();
      if (wizard->isVisible()) wizard->reject();
    });
    return wizard->Execute();
  }

  // The count shown once the count timer has fired.
  QString CountAfterChange() {
    EXPECT_TRUE(wizard->CountTimer()->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !wizard->CountTimer()->isActive(); }, 2000));
    return wizard->lbCount()->text();
  }
};

TEST_F(RateFilter, CountsTheWholeCollectionWhateverTheDisplayShows) {
  AddPictures({-1, 0, 0, 2, 5, 3});
  TFilterVals fiveStars;
  fiveStars.bStar = true;
  fiveStars.iStar = 5;
  files.ApplyFilter(fiveStars);
  ASSERT_EQ(files.DisplayCount(), 1);

  wizard->Operation = roClean;
  wizard->Condition = cdSmallerEqual;
  Run([&] {
    EXPECT_EQ(wizard->windowTitle(), "Clean");
    EXPECT_EQ(wizard->CondLabel(2)->text(), "is at most");
    EXPECT_EQ(wizard->lbCount()->text(), "0");
    EXPECT_FALSE(wizard->btReset()->isVisible());
    EXPECT_EQ(wizard->btNext()->text(), "Next >");
    // "is at most" 0 stars: the rejected and the unrated pictures.
    wizard->ckStar()->setChecked(true);
    EXPECT_TRUE(wizard->seStar()->isEnabled());
    EXPECT_EQ(CountAfterChange(), "3");
    wizard->seStar()->setValue(2);
    EXPECT_EQ(CountAfterChange(), "4");
  });

  // Counting and listing agree.
  TFilterVals f;
  wizard->GetFilterVals(f);
  EXPECT_EQ(f.Condition, cdSmallerEqual);
  EXPECT_EQ(CountSelected(files, f), 4);
  EXPECT_EQ(SelectedPictures(files, f).size(), 4);
}

TEST_F(RateFilter, FilterModeWithoutACriterionCountsTheCollectionAndAppliesNothing) {
  AddPictures({1, 2, 3});
  wizard->Operation = roFilter;
  wizard->SetFilterVals(TFilterVals());
  const bool ok = Run([&] {
    EXPECT_EQ(wizard->windowTitle(), "Filter");
    EXPECT_EQ(wizard->lbCount()->text(), "3");
    EXPECT_EQ(wizard->btNext()->text(), "Apply");
    EXPECT_FALSE(wizard->btReset()->isVisible());
    wizard->btNext()->click();
  });
  EXPECT_TRUE(ok);
  EXPECT_FALSE(wizard->FilterActive());

  // With a criterion, Reset clears it and closes with OK.
  TFilterVals two;
  two.bStar = true;
  two.iStar = 2;
  wizard->SetFilterVals(two);
  EXPECT_TRUE(Run([&] {
    EXPECT_TRUE(wizard->btReset()->isVisible());
    EXPECT_EQ(wizard->lbCount()->text(), "2");  // the last condition was "is at least"
    wizard->btReset()->click();
  }));
  EXPECT_FALSE(wizard->FilterActive());
  EXPECT_EQ(wizard->seStar()->value(), 0);
}

TEST_F(RateFilter, NextListsThePicturesAndAsksOnceForTheSideJpegs) {
  for (const char* n : {"a.CR2", "a.jpg", "b.NEF", "b.JPG", "c.CR2", "c.jpg", "d.png"}) WriteFile(dir, n, "x");
  files.SetTreatRawAndJpgAsSingleItem(true);
  TScriptedUserInterface openerUi;
  IOpenerView view;
  TFolderOpener opener(files, openerUi, view);
  ASSERT_TRUE(opener.BrowseFolder(dir.path(), false, false));
  ASSERT_EQ(files.Count(), 4);

  for (const TMsgResult answer : {TMsgResult::Yes, TMsgResult::No}) {
    ui.Clear();
    ui.QueueMessageResult(answer);
    wizard->Operation = roCopy;
    wizard->Condition = cdLargerEqual;
    Run([&] {
      wizard->ckStar()->setChecked(true);  // at least 0 stars: every picture
      wizard->btNext()->click();
      ASSERT_TRUE(wizard->OnListPage());
      ASSERT_EQ(ui.Count(), 1);
      EXPECT_EQ(ui.Last().Text, "Side JPEGs found. Do you want to include them?");
      EXPECT_EQ(ui.Last().Buttons, TMsgButtons::YesNo);
      const int expected = answer == TMsgResult::Yes ? 7 : 4;
      EXPECT_EQ(wizard->Entries().size(), expected);
      EXPECT_EQ(wizard->windowTitle(), QString("Copy to folder (%1 images)").arg(expected));
      // Removing entries from the list leaves them out.
      wizard->List()->item(0)->setSelected(true);
      wizard->RemoveSelected();
      EXPECT_EQ(wizard->Entries().size(), expected - 1);
      EXPECT_EQ(wizard->windowTitle(), QString("Copy to folder (%1 images)").arg(expected - 1));
    });
  }
}

TEST_F(RateFilter, TheWizardsMessagesWhenNothingIsChosenOrFound) {
  AddPictures({1, 1});
  wizard->Operation = roUpload;
  wizard->Condition = cdLargerEqual;
  Run([&] {
    EXPECT_EQ(wizard->btFinish()->text(), "Upload");
    EXPECT_FALSE(wizard->edFolder()->isVisible());
    wizard->btNext()->click();
    EXPECT_EQ(ui.Last().Text, "Please select at least one criteria.");
    EXPECT_EQ(ui.Last().Icon, TMsgIcon::Warning);
    EXPECT_EQ(ui.Last().Caption, "Velkora");
    wizard->ckStar()->setChecked(true);
    wizard->seStar()->setValue(4);
    wizard->btNext()->click();
    EXPECT_FALSE(wizard->OnListPage());
    EXPECT_EQ(ui.Last().Text, "The selected conditions didn't produce any results.");
    // Upload marks exactly the listed photos.
    wizard->seStar()->setValue(1);
    wizard->btNext()->click();
    ASSERT_TRUE(wizard->OnListPage());
    wizard->List()->item(1)->setSelected(true);
    wizard->RemoveSelected();
    wizard->btFinish()->click();
  });
  EXPECT_TRUE(files.GetItem(0)->Upload());
  EXPECT_FALSE(files.GetItem(1)->Upload());
}

// The last step on real files: pictures travel with their sidecars, the messages count
// pictures, a move and a clean have the folder read again.
TEST_F(RateFilter, FinishCopiesMovesAndCleansPicturesWithTheirSidecars) {
  const ScopedEnv data("XDG_DATA_HOME", dir.filePath("data").toUtf8());
  AddPictures({3, 1, 4});
  WriteFile(dir, "p0.xmp", "<x:xmpmeta/>");
  WriteFile(dir, "p2.jpg.xmp", "<x:xmpmeta/>");
  int reloads = 0;
  wizard->OnReloadFolder = [&] { ++reloads; };
  const auto finish = [&](TRateOperation op, TRateCondition condition, int stars, const QString& folder) {
    ui.Clear();
    wizard->Operation = op;
    wizard->Condition = condition;
    wizard->SetFolder(folder);
    return Run([&] {
      wizard->ckStar()->setChecked(true);
      wizard->seStar()->setValue(stars);
      wizard->btNext()->click();
      ASSERT_TRUE(wizard->OnListPage());
      wizard->btFinish()->click();
    });
  };

  const QString best = dir.filePath("out/Best");
  ASSERT_TRUE(finish(roCopy, cdLargerEqual, 3, best));
  EXPECT_EQ(ui.Last().Text, "2 images have been copied.");
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Information);
  QStringList copied = QDir(best).entryList(QDir::Files);
  copied.sort();
  EXPECT_EQ(copied, QStringList({"p0.jpg", "p0.xmp", "p2.jpg", "p2.jpg.xmp"}));
  EXPECT_EQ(reloads, 0);
  EXPECT_TRUE(wizard->Entries().isEmpty());  // the list is cleared once done

  // Moving the same two there again: replace both.
  ui.QueueTaskResult(rbReplaceAll);
  ASSERT_TRUE(finish(roMove, cdLargerEqual, 3, best));
  EXPECT_EQ(ui.Last().Text, "2 images have been moved.");
  ASSERT_EQ(ui.Count(), 2);  // asked once, then told
  EXPECT_EQ(ui.Shown().front().kind, TShownDialog::TaskDialog);
  EXPECT_FALSE(QFile::exists(dir.filePath("p0.jpg")));
  EXPECT_FALSE(QFile::exists(dir.filePath("p0.xmp")));
  EXPECT_EQ(reloads, 1);

  ASSERT_TRUE(finish(roClean, cdSmallerEqual, 1, QString()));
  EXPECT_EQ(ui.Last().Text, "1 images have been deleted.");
  EXPECT_FALSE(QFile::exists(dir.filePath("p1.jpg")));
  EXPECT_TRUE(QFile::exists(dir.filePath("data/Trash/files/p1.jpg")));
  EXPECT_TRUE(QFile::exists(dir.filePath("data/Trash/info/p1.jpg.trashinfo")));
  EXPECT_EQ(reloads, 2);

  // A destination that cannot be made: the operation's error message.
  WriteFile(dir, "blocker", "x");
  TVelkFileItem* five = files.Add();
  five->SetFilename(WriteFile(dir, "q.jpg", "x"));
  five->SetLocalRating(5);
  ASSERT_TRUE(finish(roCopy, cdLargerEqual, 5, dir.filePath("blocker/sub")));
  EXPECT_EQ(ui.Last().Text, "Error copying files.");
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Warning);
}

}  // namespace
