// The overview grid and the filmstrip in the main window, driven with real keys and mouse
// events over a real folder, and the grid's cells as they are painted.

#include "app/F_Main.h"

#include "Common/U_AppSettings.h"
#include "Common/U_Desktop.h"
#include "app/U_PictureDelegate.h"
#include "app/U_PictureGrid.h"
#include "session/U_BackgroundFileOperation.h"
#include "collection/U_PictureListModel.h"
#include "collection/U_VelkFileList.h"
#include "session/U_ViewLoader.h"
#include "loading/U_ThumbnailService.h"
#include "platform/U_SettingsStore.h"
#include "support/ImageFiles.h"
#include "support/MainWindowTest.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QAction>
#include <condition_variable>
#include <mutex>
#include <QApplication>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// A 300 by 200 gradient JPEG with an EXIF block holding one IFD0 short entry. Open writes it under
// every name not yet in the folder, so each picture in these tests decodes alike.
QByteArray Jpeg() {
  const QByteArray tiff = TTiffBuilder().Short(TTiffBuilder::Ifd0, 0x0112, 1).Build();
  return WithExif(EncodeJpeg(GradientPattern(300, 200)), tiff);
}

// The rating exiftool reads from the JPEG's EXIF block; empty when it has none.
QString ExifRating(const QString& path) {
  // With -n the tag comes out as its number rather than its text, and with -s3 as the bare value.
  // The trimmed output therefore compares straight to "4", or to "" when the tag is absent.
  QProcess p;
  p.start(QStandardPaths::findExecutable("exiftool"), {"-a", "-n", "-s3", "-IFD0:Rating", path});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput().trimmed());
}

// Pixels of the cell at row near colour.
int PixelsNear(const QImage& shot, const QRect& cell, QColor colour) {
  // Counts pixels whose red, green and blue each differ from colour by less than 20, so edge
  // blending still counts. The rectangle must be in the shot's device pixels; the caller scales it
  // by the device pixel ratio.
  int n = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 20 && std::abs(c.green() - colour.green()) < 20 &&
          std::abs(c.blue() - colour.blue()) < 20)
        ++n;
    }
  return n;
}

// Fixture for the main window over a folder of real JPEGs. Each test opens the window, then drives
// it with keys and mouse events.
class GridWindow : public TMainWindowTest {
 protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    // A message beep handler that does nothing is installed before each test.
    SetMessageBeepHandler([] {});
  }

  // Only names missing from the folder are written, so a second Open over the same folder (as with
  // the empty list in the filmstrip test) reuses the files. It then waits up to 20 s for the
  // current file to finish loading, so the first key acts on a settled window.
  void Open(const QStringList& names) {
    for (const QString& n : names)
      if (!QFile::exists(dir.filePath(n))) WriteFile(dir, n, Jpeg());
    // ASSERT_NO_FATAL_FAILURE is needed because a failing ASSERT inside StartWindow only returns
    // from that helper.
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ViewLoader()->IsCurrentFileLoaded() && !w->ViewLoader()->Loading(); }, 20000));
  }
  int GridRow() const { return w->Grid()->currentIndex().row(); }
  // Sorted, so the comparison with a list literal does not depend on the order the selection model
  // reports.
  QList<int> Selected() const {
    QList<int> rows;
    for (const QModelIndex& i : w->Grid()->selectionModel()->selectedIndexes()) rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The centre of row's cell in viewport coordinates, which is where the QTest mouse calls on
  // viewport() place the event.
  QPoint CellCentre(TPictureGrid* view, int row) const {
    return view->visualRect(view->model()->index(row, 0)).center();
  }
};

}  // namespace

TEST_F(GridWindow, GShowsTheGridAtTheCurrentPictureAndEnterOrADoubleClickOpensTheChosenOne) {
  Open({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  // The current picture becomes b before the grid opens, which is why the grid starts at row 1.
  Key(Qt::Key_Right);
  Key(Qt::Key_G);
  ASSERT_TRUE(w->GridShown());
  EXPECT_EQ(QApplication::focusWidget(), w->Grid());
  EXPECT_EQ(GridRow(), 1);
  // Only the grid's cursor moves, to c; the picture shown stays b until Return.
  Key(Qt::Key_Right);
  EXPECT_EQ(Current(), "b.jpg") << "moving in the grid loads nothing";
  Key(Qt::Key_Return);
  EXPECT_FALSE(w->GridShown());
  EXPECT_EQ(Current(), "c.jpg");

  Key(Qt::Key_G);
  // Escape closes the grid without opening the cell under the cursor, so c stays current.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(w->GridShown());
  EXPECT_EQ(Current(), "c.jpg");

  Key(Qt::Key_G);
  // A double click: the first click's press, then the second's, which Qt sends as the
  // double click.
  QTest::mouseClick(w->Grid()->viewport(), Qt::LeftButton, {}, CellCentre(w->Grid(), 3));
  QTest::mouseDClick(w->Grid()->viewport(), Qt::LeftButton, {}, CellCentre(w->Grid(), 3));
  EXPECT_FALSE(w->GridShown());
  EXPECT_EQ(Current(), "d.jpg");
  // A second G closes the grid again.
  Key(Qt::Key_G);
  Key(Qt::Key_G);
  EXPECT_FALSE(w->GridShown());
}

TEST_F(GridWindow, KeyboardAtTheGridsEdgesStopsThereAndShiftAndCtrlExtend) {
  // Six cells a row at this size: a first row of six and a second of two.
  Open({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg"});
  Key(Qt::Key_G);
  // The expected rows below hold only for this cell size, which gives six columns at the window's
  // size.
  ASSERT_EQ(w->Grid()->CellSize(), ScaleToDpi(160));
  const struct {
    const char* Name;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> Keys;
    int Row;
  } cases[] = {
      {"left of the first", {{Qt::Key_Home, {}}, {Qt::Key_Left, {}}}, 0},
      {"above the first row", {{Qt::Key_Home, {}}, {Qt::Key_Up, {}}}, 0},
      {"right of the last", {{Qt::Key_End, {}}, {Qt::Key_Right, {}}}, 7},
      {"below the last row", {{Qt::Key_End, {}}, {Qt::Key_Down, {}}}, 7},
      {"down into the short last row", {{Qt::Key_Home, {}}, {Qt::Key_Down, {}}}, 6},
      {"down where the last row has no cell", {{Qt::Key_Home, {}}, {Qt::Key_Right, {}}, {Qt::Key_Right, {}}, {Qt::Key_Right, {}}, {Qt::Key_Down, {}}}, 7},
      {"a row's end goes on to the next row", {{Qt::Key_Home, {}}, {Qt::Key_End, {}}, {Qt::Key_Home, {}}, {Qt::Key_Right, {}}, {Qt::Key_Right, {}}, {Qt::Key_Right, {}}, {Qt::Key_Right, {}}, {Qt::Key_Right, {}}, {Qt::Key_Right, {}}}, 6},
      {"page down past the end", {{Qt::Key_Home, {}}, {Qt::Key_PageDown, {}}, {Qt::Key_PageDown, {}}}, 7},
      {"page up past the start", {{Qt::Key_End, {}}, {Qt::Key_PageUp, {}}, {Qt::Key_PageUp, {}}}, 0},
  };
  // Each case starts with Home or End, so it does not depend on where the previous case left the
  // cursor. For example, Home then Right three times reaches cell 3. Down would give 3 + 6 = 9,
  // past the last cell 7, so the cursor lands on 7.
  for (const auto& c : cases) {
    for (const auto& [key, mods] : c.Keys) Key(key, mods);
    EXPECT_EQ(GridRow(), c.Row) << c.Name;
    // A plain move leaves exactly the current cell selected.
    EXPECT_EQ(Selected(), QList<int>{c.Row}) << c.Name;
  }
  Key(Qt::Key_Home);
  // Shift extends from the anchor at 0, so two presses select 0 to 2.
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), QList<int>({0, 1, 2}));
  Key(Qt::Key_Right, Qt::ControlModifier);  // moves on, the selection stays
  EXPECT_EQ(GridRow(), 3);
  EXPECT_EQ(Selected(), QList<int>({0, 1, 2}));
  // The anchor followed the Ctrl move to 3, so Shift+End selects 3 to 7 and drops 0 to 2.
  Key(Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), QList<int>({3, 4, 5, 6, 7}));
  EXPECT_TRUE(w->GridShown());
  // Neither the moves nor the selections open a picture in the view.
  EXPECT_EQ(Current(), "a.jpg");
}

TEST_F(GridWindow, ClicksSelectAndShiftOrCtrlClickExtend) {
  Open({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
  Key(Qt::Key_G);
  TPictureGrid* grid = w->Grid();
  // A plain click selects 1 and sets the anchor there. A Shift click then spans 1 to 3, and a Ctrl
  // click toggles 2 out.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(grid, 1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCentre(grid, 3));
  EXPECT_EQ(Selected(), QList<int>({1, 2, 3}));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, CellCentre(grid, 2));
  EXPECT_EQ(Selected(), QList<int>({1, 3}));
  EXPECT_TRUE(w->GridShown()) << "a click chooses, only a double click opens";
}

TEST_F(GridWindow, RatingKeysRateEverySelectedPictureInItsFile) {
  // The ratings are checked by reading the files back with exiftool, so without it the test cannot
  // run.
  if (QStandardPaths::findExecutable("exiftool").isEmpty()) GTEST_SKIP() << "exiftool not installed";
  Open({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  Key(Qt::Key_G);
  // a, b and c are selected, and one key rates all three.
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_4);
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) EXPECT_EQ(ExifRating(dir.filePath(name)), "4") << name;
  // d lies outside the selection and keeps an EXIF block with no rating tag.
  EXPECT_EQ(ExifRating(dir.filePath("d.jpg")), "");
  // The list model reports the new rating too, not only the file.
  EXPECT_EQ(w->PictureModel()->index(2).data(TPictureListModel::RatingRole).toInt(), 4);

  // The picture view's rate-up and rate-down keys, for the whole selection too.
  Key(Qt::Key_U);
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) EXPECT_EQ(ExifRating(dir.filePath(name)), "5") << name;
  // A plain End moves to d and selects it alone. Later keys therefore touch only d: 3 rates it,
  // then D lowers it to 2.
  Key(Qt::Key_End);
  Key(Qt::Key_3);
  Key(Qt::Key_D);
  EXPECT_EQ(ExifRating(dir.filePath("d.jpg")), "2");
  // Rejected: the EXIF block holds no rating tag, which reads as rejected.
  Key(Qt::Key_D);
  Key(Qt::Key_D);
  Key(Qt::Key_D);
  EXPECT_EQ(w->Files()->GetItem(3)->LocalRating(), -1);
  EXPECT_EQ(ExifRating(dir.filePath("d.jpg")), "");
  // c, outside the selection, keeps the 5 it got earlier.
  EXPECT_EQ(ExifRating(dir.filePath("c.jpg")), "5");
  // No message was shown for any of the rating keys.
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_TRUE(w->GridShown());
}

TEST_F(GridWindow, DeleteAsksOnceThenMovesTheSelectionToTheTrash) {
  Open({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  Key(Qt::Key_G);
  Key(Qt::Key_Right);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  // The first answer is No, so the first Delete must leave both files in place.
  ui.QueueMessageResult(TMsgResult::No);
  Key(Qt::Key_Delete);
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_EQ(ui.Last().Text, "Move these 2 pictures to the trash?\n\nb.jpg, c.jpg");
  EXPECT_EQ(ui.Last().DefaultAnswer, TMsgResult::Yes);
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Question);
  EXPECT_EQ(ui.Last().Buttons, TMsgButtons::YesNo);
  EXPECT_TRUE(QFile::exists(dir.filePath("b.jpg")));

  const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files";
  // Counted before deleting, because the trash may already hold files with these names. The check
  // afterwards looks only for two more.
  const qsizetype trashed = QDir(trash).entryList({"b*.jpg", "c*.jpg"}).size();
  ui.QueueMessageResult(TMsgResult::Yes);
  Key(Qt::Key_Delete);
  // The files go in the background; the folder is read again once they have gone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->FileOperation()->Running(); }, 20000));
  EXPECT_EQ(ui.Count(), 2);  // nothing more to tell when all went
  EXPECT_FALSE(QFile::exists(dir.filePath("b.jpg")));
  EXPECT_FALSE(QFile::exists(dir.filePath("c.jpg")));
  EXPECT_EQ(QDir(trash).entryList({"b*.jpg", "c*.jpg"}).size(), trashed + 2);
  EXPECT_EQ(w->PictureModel()->rowCount(), 2);
  EXPECT_EQ(GridRow(), 1);  // d took their place
  EXPECT_EQ(w->PictureModel()->index(1).data(Qt::DisplayRole).toString(), "d.jpg");
}

TEST_F(GridWindow, CtrlWheelChangesTheCellSizeWhichIsKept) {
  Open({"a.jpg", "b.jpg"});
  Key(Qt::Key_G);
  TPictureGrid* grid = w->Grid();
  // Sends a vertical wheel event of angle eighths of a degree at (10, 10) in the viewport; 120 is
  // one notch.
  const auto wheel = [&](int angle, Qt::KeyboardModifiers mods) {
    const QPointF at(10, 10);
    QWheelEvent e(at, grid->viewport()->mapToGlobal(at), {}, {0, angle}, Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(grid->viewport(), &e);
  };
  // From the default 160, one notch up gives 200, and two notches down from there give 128.
  wheel(120, Qt::ControlModifier);
  EXPECT_EQ(grid->CellSize(), ScaleToDpi(200));
  wheel(-240, Qt::ControlModifier);
  EXPECT_EQ(grid->CellSize(), ScaleToDpi(128));
  // The thumbnail size follows the cell: the cell less 12, times the device pixel ratio, rounded.
  // For example, a 128 cell at ratio 1 gives 116.
  EXPECT_EQ(w->Thumbnails()->ThumbSize(), qRound((ScaleToDpi(128) - 12) * grid->devicePixelRatioF()));
  wheel(-120, Qt::NoModifier);  // plain scrolling leaves the size and never pages the picture
  EXPECT_EQ(grid->CellSize(), ScaleToDpi(128));
  EXPECT_EQ(Current(), "a.jpg");
  w->close();
  // The setting is written on close and keeps the unscaled size, 128.
  EXPECT_EQ(TAppSettings::Read(*store).GridCellSize, 128);
}

TEST_F(GridWindow, TheFilmstripIsToggledRememberedAndFollowsTheCurrentPicture) {
  Open({"a.jpg", "b.jpg", "c.jpg"});
  // The filmstrip is hidden on a fresh settings store.
  EXPECT_FALSE(w->Filmstrip()->isVisible());
  w->FilmstripAction()->trigger();
  ASSERT_TRUE(w->Filmstrip()->isVisible());
  EXPECT_EQ(w->Filmstrip()->currentIndex().row(), 0);
  Key(Qt::Key_Right);
  EXPECT_EQ(w->Filmstrip()->currentIndex().row(), 1);
  // A click on a filmstrip cell opens that picture at once, unlike a single click in the grid.
  QTest::mouseClick(w->Filmstrip()->viewport(), Qt::LeftButton, {}, CellCentre(w->Filmstrip(), 2));
  EXPECT_EQ(Current(), "c.jpg");
  EXPECT_NE(QApplication::focusWidget(), w->Filmstrip()) << "the keys stay with the picture";
  // The grid takes the filmstrip's place while it shows.
  Key(Qt::Key_G);
  EXPECT_FALSE(w->Filmstrip()->isVisible());
  Key(Qt::Key_G);
  EXPECT_TRUE(w->Filmstrip()->isVisible());
  // The first window is destroyed before the second starts. Open({}) writes no files, so the new
  // window reads the remembered state from the same store.
  w->close();
  w.reset();
  Open({});
  EXPECT_TRUE(w->FilmstripAction()->isChecked());
  EXPECT_TRUE(w->Filmstrip()->isVisible());
}

TEST_F(GridWindow, ClosingWhileThumbnailsAreMadeEndsPromptly) {
  QStringList names;
  // Zero-padded names (p00 to p59), so sorting by name keeps the numeric order.
  for (int i = 0; i < 60; ++i) names << QString("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
  Open(names);
  Key(Qt::Key_G);
  // Waits until a worker is busy, so the window is destroyed in the middle of making thumbnails.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Thumbnails()->WorkersRunning() > 0; }, 5000));
  QElapsedTimer t;
  t.start();
  w.reset();
  // Destroying the window, with thumbnails still queued, must take less than 3 s.
  EXPECT_LT(t.elapsed(), 3000);
}

TEST(PictureCells, APictureThatCannotBeDecodedShowsItsMark) {
  QTemporaryDir dir;
  WriteFile(dir, "good.jpg", Jpeg());
  // Text under a .jpg name, which cannot decode.
  WriteFile(dir, "bad.jpg", "this is no picture");
  TScriptedUserInterface ui;
  TVelkFileList files;
  for (const char* name : {"good.jpg", "bad.jpg"}) files.Add()->SetFilename(dir.filePath(name));
  files.Sort();
  TThumbnailService thumbs;
  TPictureListModel model(files, thumbs, {});
  TPictureGrid grid(TPictureGrid::gsGrid);
  grid.SetPictureModel(&model);
  // Cells of 160 in a 400 by 200 view, so both cells show on the first screen.
  grid.SetCellSize(160);
  grid.resize(400, 200);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // A row has settled once its thumbnail state is no longer Missing, whether it succeeded or
  // failed.
  const auto settled = [&](int row) { return model.index(row).data(TPictureListModel::ThumbStateRole).toInt() != int(TThumbState::Missing); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return settled(0) && settled(1); }, 20000));
  const int bad = model.RowOf(dir.filePath("bad.jpg"));
  // With two rows, the good picture is in the row the bad one is not.
  const int good = 1 - bad;
  EXPECT_TRUE(model.index(bad).data(TPictureListModel::CannotDecodeRole).toBool());
  const QImage shot = grid.viewport()->grab().toImage();
  const qreal dpr = shot.devicePixelRatio();
  const auto cell = [&](int row) {
    const QRect r = grid.visualRect(model.index(row));
    // visualRect is in logical pixels, while the grabbed image is in device pixels, so the
    // rectangle is scaled by the ratio.
    return QRect((r.topLeft() * dpr), (r.size() * dpr));
  };
  // More than 100 pixels of the mark's colour in the bad cell, and none in the good one.
  EXPECT_GT(PixelsNear(shot, cell(bad), TPictureDelegate::CannotDecodeColor()), 100);
  EXPECT_EQ(PixelsNear(shot, cell(good), TPictureDelegate::CannotDecodeColor()), 0);
}

TEST(PictureCells, ScrollingAwayDropsTheCellsNotStartedAndAsksForTheNewScreenFirst) {
  TScriptedUserInterface ui;
  TVelkFileList files;
  for (int i = 0; i < 200; ++i) files.Add()->SetFilename(QString("/nowhere/p%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
  files.Sort();
  // One worker whose first picture waits until the test has scrolled.
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  QStringList started;
  // Stands in for decoding: it records each path it starts, blocks until released, then returns a
  // 4 by 4 image. The last argument gives the one worker.
  TThumbnailService thumbs(nullptr, [&](const QString& path, int, QImage& thumbnail) {
    std::unique_lock held(lock);
    started << path;
    changed.wait(held, [&] { return released; });
    thumbnail = QImage(4, 4, QImage::Format_RGB32);
    return true;
  }, 1);
  TPictureListModel model(files, thumbs, {});
  TPictureGrid grid(TPictureGrid::gsGrid);
  grid.SetPictureModel(&model);
  grid.SetCellSize(100);
  // The scrollbar's width is added, so the cells keep the full 400 pixels of width.
  grid.resize(400 + grid.verticalScrollBar()->sizeHint().width(), 400);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // Waits until the single worker is blocked on its first picture.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const std::lock_guard guard(lock);
    return !started.isEmpty();
  }, 5000));
  const auto [first, last] = grid.VisibleRows();
  EXPECT_EQ(first, 0);
  // This screen and the next wait: the last of them lies a screen below this one.
  const int leftBehind = 2 * (last + 1) - 1;
  EXPECT_GE(thumbs.QueuedCount(), leftBehind - 1);

  grid.scrollToBottom();
  QTest::qWait(20);
  EXPECT_EQ(grid.VisibleRows().second, 199);
  // After scrolling to the end, at least those waiting rows have been dropped instead of made.
  EXPECT_GE(thumbs.DroppedCount(), leftBehind - 1);
  {
    const std::lock_guard guard(lock);
    released = true;
  }
  changed.notify_all();
  const auto screenReady = [&] {
    const auto [from, to] = grid.VisibleRows();
    for (int row = from; row <= to; ++row)
      if (thumbs.State(model.index(row).data(TPictureListModel::PathRole).toString()) != TThumbState::Ready)
        return false;
    return true;
  };
  // The wait ends when every visible row is Ready and no worker is still running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screenReady() && thumbs.WorkersRunning() == 0; }, 10000));
  // Of the screens left behind only the picture that had started was made; the rest came
  // from the new screen (scrolled down to the end, nothing lies ahead of it).
  const std::lock_guard guard(lock);
  // The blocked first picture was still made, even though it left the screen.
  EXPECT_EQ(started.first(), "/nowhere/p000.jpg");
  EXPECT_GT(started.size(), 1);
  // Every later start belongs to a row past the abandoned screens, so none of the dropped rows was
  // made.
  for (int i = 1; i < started.size(); ++i)
    EXPECT_GT(model.RowOf(started[i]), leftBehind) << started[i].toStdString();
}
