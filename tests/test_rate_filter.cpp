// The rate-filter wizard as a real dialog over a real collection: what it counts, what it
// lists and what its last step does.

#include "platform/U_FolderWatcher.h"
#include "session/U_RatingClient.h"
#include "app/dialogs/F_RateFilter.h"

#include "session/U_BackgroundFileOperation.h"
#include "collection/U_LightroomCatalog.h"
#include "collection/U_RateSelection.h"
#include "session/U_ReplaceQuestion.h"
#include "collection/U_VelkFileList.h"
#include "session/U_FolderOpener.h"
#include "session/U_PictureWriter.h"
#include "support/CatalogBuilder.h"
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
  TVelkFileList files;
  TRatingClient ratingClient{files, files.Settings(), &ui};
  TFolderWatcher watch;
  QWidget main;
  TBackgroundFileOperation operation{ui};
  TPictureWriter writer{&watch, &operation};
  std::unique_ptr<TfrmRateFilter> wizard;

  void SetUp() override { wizard = std::make_unique<TfrmRateFilter>(&files, ui, writer, &main); }

  // A copy, move or clean started by Finish runs on; true once it has ended.
  bool OperationEnded() {
    return QTest::qWaitFor([&] { return !operation.Running(); }, 20000);
  }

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
  files.Settings().TreatRawAndJpgAsSingleItem = true;
  TScriptedUserInterface openerUi;
  TFolderOpener opener(files, ratingClient, openerUi);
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

// The last step on real files: pictures travel with their sidecars in the background, the
// messages count pictures, a move and a clean have the folder read again once done.
TEST_F(RateFilter, FinishCopiesMovesAndCleansPicturesWithTheirSidecars) {
  const ScopedEnv data("XDG_DATA_HOME", dir.filePath("data").toUtf8());
  AddPictures({3, 1, 4});
  WriteFile(dir, "p0.xmp", "<x:xmpmeta/>");
  WriteFile(dir, "p2.jpg.xmp", "<x:xmpmeta/>");
  int reloads = 0;
  bool runningAtReload = true;
  wizard->OnReloadFolder = [&] {
    ++reloads;
    runningAtReload = operation.Running();
  };
  const auto finish = [&](TRateOperation op, TRateCondition condition, int stars, const QString& folder) {
    ui.Clear();
    wizard->Operation = op;
    wizard->Condition = condition;
    wizard->SetFolder(folder);
    const bool ok = Run([&] {
      wizard->ckStar()->setChecked(true);
      wizard->seStar()->setValue(stars);
      wizard->btNext()->click();
      ASSERT_TRUE(wizard->OnListPage());
      wizard->btFinish()->click();
    });
    EXPECT_TRUE(OperationEnded());
    return ok;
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
  ASSERT_EQ(ui.ProgressDialogCount(), 1);
  EXPECT_EQ(ui.Progress().Title, "Copying pictures");
  EXPECT_EQ(ui.Progress().Stops, 1);

  // Moving the same two there again: replace both; the copies there go to the trash.
  ui.QueueTaskResult(rbReplaceAll);
  ASSERT_TRUE(finish(roMove, cdLargerEqual, 3, best));
  EXPECT_EQ(ui.Last().Text,
            "2 images have been moved.\n\n2 images in the destination folder were replaced; they are in the "
            "trash, with their sidecars.");
  ASSERT_EQ(ui.Count(), 2);  // asked once, then told
  EXPECT_EQ(ui.Shown().front().kind, TShownDialog::TaskDialog);
  EXPECT_FALSE(QFile::exists(dir.filePath("p0.jpg")));
  EXPECT_FALSE(QFile::exists(dir.filePath("p0.xmp")));
  EXPECT_TRUE(QFile::exists(dir.filePath("data/Trash/files/p0.xmp")));
  EXPECT_EQ(reloads, 1);
  EXPECT_FALSE(runningAtReload);

  // A clean asks once, with the count; No keeps everything and stays on the list.
  for (const TMsgResult answer : {TMsgResult::No, TMsgResult::Yes}) {
    ui.QueueMessageResult(answer);
    ASSERT_EQ(finish(roClean, cdSmallerEqual, 1, QString()), answer == TMsgResult::Yes);
    const TShownDialog question = ui.Shown().front();
    EXPECT_EQ(question.Text, "Move \"p1.jpg\" to the trash?");
    EXPECT_EQ(question.Icon, TMsgIcon::Question);
    EXPECT_EQ(question.Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(question.DefaultAnswer, TMsgResult::No);
    EXPECT_EQ(QFile::exists(dir.filePath("p1.jpg")), answer == TMsgResult::No);
  }
  EXPECT_EQ(ui.Last().Text, "1 images have been deleted.");
  EXPECT_TRUE(QFile::exists(dir.filePath("data/Trash/files/p1.jpg")));
  EXPECT_TRUE(QFile::exists(dir.filePath("data/Trash/info/p1.jpg.trashinfo")));
  EXPECT_EQ(reloads, 2);

  // A destination that cannot be made: the operation's error message, with the reason.
  WriteFile(dir, "blocker", "x");
  TVelkFileItem* five = files.Add();
  five->SetFilename(WriteFile(dir, "q.jpg", "x"));
  five->SetLocalRating(5);
  ASSERT_TRUE(finish(roCopy, cdLargerEqual, 5, dir.filePath("blocker/sub")));
  EXPECT_TRUE(ui.Last().Text.startsWith("Error copying files.\n\n0 of 1 images have been copied before it.\n"))
      << ui.Last().Text.toStdString();
  EXPECT_TRUE(ui.Last().Text.contains(dir.filePath("blocker/sub") + ": ")) << ui.Last().Text.toStdString();
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Warning);
}

// A catalog lists pictures of many folders whose camera names repeat: every one of them
// arrives, under a free name where its own was taken, and the report says which.
TEST_F(RateFilter, CopyingACatalogsRepeatedNames) {
  const QString root = dir.path() + "/";
  WriteFile(dir, "2023/IMG_0001.jpg", "2023");
  WriteFile(dir, "2023/IMG_0001.xmp", "sidecar 2023");
  WriteFile(dir, "2024/IMG_0001.jpg", "2024");
  WriteFile(dir, "2024/IMG_0001.xmp", "sidecar 2024");
  WriteFile(dir, "2025/IMG_0001.jpg", "2025");
  const QString catalog = dir.filePath("Photos.lrcat");
  {
    TCatalogBuilder b(catalog);
    const qint64 rootId = b.AddRoot(root);
    for (const char* folder : {"2023/", "2024/", "2025/"}) b.AddFile(b.AddFolder(rootId, folder), "IMG_0001", "jpg", 4);
  }
  TFolderOpener opener(files, ratingClient, ui);
  ASSERT_TRUE(opener.OpenCatalog(catalog, true));
  ASSERT_EQ(files.Count(), 3);

  const QString best = dir.filePath("Best");
  wizard->Operation = roCopy;
  wizard->Condition = cdLargerEqual;
  wizard->SetFolder(best);
  Run([&] {
    wizard->ckStar()->setChecked(true);
    wizard->seStar()->setValue(4);
    wizard->btNext()->click();
    ASSERT_EQ(wizard->Entries().size(), 3);
    wizard->btFinish()->click();
  });
  ASSERT_TRUE(OperationEnded());
  QStringList arrived;
  for (const QString& name : QDir(best).entryList(QDir::Files, QDir::Name))
    arrived << name + "=" + QString::fromLatin1(ReadAll(best + "/" + name));
  EXPECT_EQ(arrived, QStringList({"IMG_0001 (2).jpg=2024", "IMG_0001 (2).xmp=sidecar 2024",
                                  "IMG_0001 (3).jpg=2025", "IMG_0001.jpg=2023", "IMG_0001.xmp=sidecar 2023"}));
  EXPECT_EQ(ui.Count(), 1);  // no question: nothing there was the user's before
  EXPECT_EQ(ui.Last().Text, "3 images have been copied.\n\n2 images got new names, because their names were taken:\n" +
                                dir.filePath("2024/IMG_0001.jpg") + " \u2192 IMG_0001 (2).jpg\n" +
                                dir.filePath("2025/IMG_0001.jpg") + " \u2192 IMG_0001 (3).jpg");
}

}  // namespace
