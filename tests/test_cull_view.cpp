// What the window tells of the pictures while culling: pictures that appear in the open
// folder join it, the bottom bar's marks, name and capture time, and the grid's names,
// counter and width.

#include "app/F_Main.h"

#include "app/U_MarksLabel.h"
#include "app/U_MarksPainter.h"
#include "app/U_PictureGrid.h"
#include "app/panels/F_Overlay.h"
#include "session/U_Session.h"

#include "Common/U_Desktop.h"

#include "collection/U_VelkFileList.h"
#include "platform/U_Trash.h"
#include "session/U_CollectionWatch.h"
#include "session/U_ViewLoader.h"
#include "support/ImageFiles.h"
#include "support/ProofJpegs.h"
#include "support/MainWindowTest.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class CullView : public TMainWindowTest {
protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    SetAppearedPicturesDelay(50);
  }
  void TearDown() override {
    TMainWindowTest::TearDown();
    SetAppearedPicturesDelay(700);
  }

  void Open(const QStringList& names) {
    for (const QString& n : names) WriteFile(dir, n, EncodeJpeg(GradientPattern(64, 48)));
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ViewLoader()->IsCurrentFileLoaded() && !w->Files()->Loading(); }, 20000));
  }

  QStringList Names() const {
    QStringList names;
    for (int i = 0; i < w->Files()->DisplayCount(); ++i) names << w->Files()->DisplayItem(i)->FileTitle();
    return names;
  }
};

// Put back from the trash, or copied in by another program: the pictures join the
// collection in their sort places, and the picture shown stays.
TEST_F(CullView, PicturesThatAppearInTheFolderJoinItAndTheCurrentOneStays) {
  QTemporaryDir data;
  const ScopedEnv trashHome("XDG_DATA_HOME", QFile::encodeName(data.path()));
  const QString gone = WriteFile(dir, "b.jpg", EncodeJpeg(GradientPattern(64, 48)));
  TTrashEntry entry;
  QString error;
  ASSERT_TRUE(MoveToTrash(gone, &error, &entry)) << error.toStdString();
  ASSERT_NO_FATAL_FAILURE(Open({"a.jpg", "c.jpg"}));
  Key(Qt::Key_Right);
  ASSERT_EQ(Current(), "c.jpg");

  ASSERT_TRUE(RestoreFromTrash(entry, &error)) << error.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Files()->Count() == 3; }, 5000));
  EXPECT_EQ(Names(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(Current(), "c.jpg");

  // A burst: many files written one after the other are one reading of the folder.
  int openings = 0;
  QObject::connect(w->Files(), &TVelkFileList::Opened, w.get(), [&] { ++openings; });
  for (int i = 0; i < 20; ++i) WriteFile(dir, QStringLiteral("d%1.jpg").arg(i), EncodeJpeg(GradientPattern(32, 24)));
  WriteFile(dir, "notes.txt", "not a picture");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Files()->Count() == 23; }, 5000));
  QTest::qWait(200);
  EXPECT_EQ(openings, 1);
  EXPECT_EQ(Current(), "c.jpg");
}

// The colour at the middle of the star place index (0 to 4) of the bottom bar's marks.
QColor StarPlace(TMarksLabel* marks, int index) {
  const QImage shot = marks->grab().toImage();
  const qreal dpr = shot.devicePixelRatio();
  const int size = (marks->width() - 2) / 5;
  return shot.pixelColor(QPoint(int((1 + index * size + size / 2) * dpr), int(marks->height() / 2 * dpr)));
}

// The own rating as stars apart from everything else, the name and capture time of the
// picture shown; no votes or heart without a rating service.
TEST_F(CullView, TheBottomBarShowsStarsNameAndCaptureTimeButNoScoresWithoutAService) {
  WriteFile(dir, "IMG_0001.jpg", CameraJpeg(true));  // taken 2024:05:06 07:08:09
  ASSERT_NO_FATAL_FAILURE(Open({"z.jpg"}));
  ASSERT_EQ(Current(), "IMG_0001.jpg");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->FileNameLabel()->text().contains("2024"); }, 10000));
  EXPECT_EQ(w->FileNameLabel()->text(), "IMG_0001.jpg   2024-05-06 07:08:09");
  EXPECT_TRUE(w->FileNameLabel()->isVisible());

  Key(Qt::Key_3);
  TMarksLabel* marks = w->MarksLabel();
  EXPECT_TRUE(marks->isVisible());
  EXPECT_EQ(marks->Rating(), 3);
  EXPECT_EQ(StarPlace(marks, 2), QColor(255, 204, 0));
  EXPECT_NE(StarPlace(marks, 3), QColor(255, 204, 0));
  // The overlay that flashes draws the same stars under the number.
  TfrmOverlay* overlay = w->Overlay();
  EXPECT_EQ(overlay->NumberText(), "3");
  EXPECT_EQ(overlay->StarsShown(), 3);
  {
    const QImage flash = overlay->grab().toImage();
    const int star = overlay->width() / 7;
    const auto place = [&](int i) {
      const QPoint at((overlay->width() - 5 * star) / 2 + i * star + star / 2, overlay->height() - star / 2 - star / 2);
      return flash.pixelColor(at * flash.devicePixelRatio());
    };
    EXPECT_EQ(place(2), QColor(255, 204, 0));
    EXPECT_NE(place(3), QColor(255, 204, 0));
  }
  // Nothing of a community score: no service is set.
  EXPECT_FALSE(w->VotesLabel()->isVisible());
  EXPECT_FALSE(w->HeartLabel()->isVisible());
  EXPECT_FALSE(w->StarLabel()->isVisible());
  // Nothing overlaps: the name ends before the marks begin.
  EXPECT_LT(w->FileNameLabel()->geometry().right(), marks->x());

  for (int i = 0; i < 4; ++i) Key(Qt::Key_Down);
  ASSERT_EQ(w->Files()->CurrentFile()->LocalRating(), -1);
  EXPECT_EQ(marks->Rating(), -1);
  // The red disc (its white cross runs through the middle).
  const QImage shot = marks->grab().toImage();
  const int star = (marks->width() - 2) / 5;
  EXPECT_EQ(shot.pixelColor(QPoint(int((1 + star / 4) * shot.devicePixelRatio()), int(marks->height() / 2 * shot.devicePixelRatio()))),
            RejectedMarkColor());

  // The next picture has no capture time: none of the one before is left.
  Key(Qt::Key_Right);
  ASSERT_EQ(Current(), "z.jpg");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->FileNameLabel()->text() == "z.jpg"; }, 10000));
  EXPECT_EQ(marks->Rating(), 0);

  // Full screen with its bar shows the name as well.
  w->SetViewMode(vmFullscreenToolbar);
  EXPECT_TRUE(w->FileNameLabel()->isVisible());
  w->SetViewMode(vmWindowed);
}

// The grid's cursor is what the counter and the title speak of, before Enter shows it.
TEST_F(CullView, TheGridsCounterAndTitleFollowItsCursor) {
  ASSERT_NO_FATAL_FAILURE(Open({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  Key(Qt::Key_G);
  ASSERT_TRUE(w->GridShown());
  EXPECT_EQ(w->CountLabel()->text(), "1 of 4");
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  EXPECT_EQ(w->CountLabel()->text(), "3 of 4");
  EXPECT_TRUE(w->windowTitle().endsWith(" - c.jpg")) << w->windowTitle().toStdString();
  EXPECT_EQ(Current(), "a.jpg");  // chosen, not yet shown
  // A change of the collection meanwhile (a rating) leaves them at the cursor.
  Key(Qt::Key_3);
  EXPECT_EQ(w->CountLabel()->text(), "3 of 4");
  Key(Qt::Key_Return);
  EXPECT_EQ(Current(), "c.jpg");
  EXPECT_EQ(w->CountLabel()->text(), "3 of 4");
}

// The columns fill the grid's width, whatever is left over of whole cells shared among
// them; the names take a strip under the pictures, and the menu takes them away.
TEST_F(CullView, TheGridsCellsFillItsWidthAndCarryTheNames) {
  QStringList names;
  for (int i = 0; i < 30; ++i) names << QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
  ASSERT_NO_FATAL_FAILURE(Open(names));
  for (int width : {1000, 1333, 1920}) {
    SCOPED_TRACE(width);
    w->resize(width, 700);
    w->SetViewMode(vmWindowed);
    Key(Qt::Key_G);
    ASSERT_TRUE(w->GridShown());
    QTest::qWait(20);
    TPictureGrid* grid = w->Grid();
    // The list keeps room for a scroll bar that may come; the rest is the cells'.
    const int room = grid->maximumViewportSize().width() -
                     grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid->verticalScrollBar());
    const int side = grid->CellSize();
    const int columns = room / side;
    ASSERT_GE(columns, 1);
    const QRect first = grid->visualRect(grid->model()->index(0, 0));
    const QRect last = grid->visualRect(grid->model()->index(columns - 1, 0));
    EXPECT_EQ(first.top(), last.top());  // one row
    EXPECT_GE(first.width(), side);
    EXPECT_LT(room - last.right() - 1, columns) << "left over at the right";
    EXPECT_GT(grid->visualRect(grid->model()->index(columns, 0)).top(), first.top());  // the next row
    // The names: a strip under a picture as large as without it.
    EXPECT_GT(first.height(), side);
    EXPECT_EQ(grid->model()->index(0, 0).data(Qt::DisplayRole).toString(), "p00.jpg");
    Key(Qt::Key_Escape);
  }
  w->GridNamesAction()->trigger();
  EXPECT_FALSE(w->Session().Settings().GridFileNames);
  Key(Qt::Key_G);
  TPictureGrid* grid = w->Grid();
  EXPECT_EQ(grid->visualRect(grid->model()->index(0, 0)).height(), grid->CellSize());
}

}  // namespace
