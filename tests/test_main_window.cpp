// The main window driven with real key and mouse events over a real folder.

#include "app/F_Main.h"

#include "Common/U_AppInfo.h"
#include "Common/U_AppSettings.h"
#include "Common/U_Desktop.h"
#include "Common/U_UserInterface.h"
#include "app/U_CrashReport.h"
#include "app/U_ImageView.h"
#include "app/dialogs/F_KeyboardShortcuts.h"
#include "app/dialogs/F_Options.h"
#include "app/dialogs/F_RateFilter.h"
#include "app/panels/F_Exif.h"
#include "app/panels/F_Share.h"
#include "app/panels/F_Tools.h"
#include "app/panels/F_Overlay.h"
#include "app/panels/F_Ratings.h"
#include "collection/U_VelkFileList.h"
#include "session/U_RatingClient.h"
#include "session/U_ViewLoader.h"
#include "Common/U_HttpRequest.h"
#include "online/U_Dropbox.h"
#include "online/U_DropboxCode.h"
#include "online/U_TokenStore.h"
#include "platform/U_SecretStore.h"
#include "loading/C_ShellDragDrop.h"
#include "loading/U_ThumbnailSource.h"
#include "platform/U_SettingsStore.h"
#include "session/U_Session.h"
#include "session/U_UploadSession.h"
#include "support/ImageFiles.h"
#include "support/LocalDropboxServer.h"
#include "support/LocalRatingServer.h"
#include "support/MainWindowTest.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"
#include "support/UrlCatcher.h"
#include "support/XServer.h"

#include <QApplication>
#include <QLabel>
#include <QThread>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTabWidget>
#include <QListWidget>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <signal.h>

namespace {

int gBeeps = 0;
void CountBeep() { ++gBeeps; }

QByteArray Jpeg(int orientation = 1, int width = 600, int height = 400) {
  const QByteArray tiff = TTiffBuilder().Short(TTiffBuilder::Ifd0, 0x0112, quint16(orientation)).Build();
  return WithExif(EncodeJpeg(GradientPattern(width, height)), tiff);
}

int ExifOrientation(const QString& path) {
  const QString exiftool = QStandardPaths::findExecutable("exiftool");
  if (exiftool.isEmpty()) return -1;
  QProcess p;
  p.start(exiftool, {"-s3", "-n", "-Orientation", path});
  p.waitForFinished(30000);
  return p.readAllStandardOutput().trimmed().toInt();
}

class MainWindow : public TMainWindowTest {
protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    gBeeps = 0;
    SetMessageBeepHandler(&CountBeep);
  }

  void Open(const QStringList& names, const QString& path = {}) {
    for (const QString& n : names) WriteFile(dir, n, Jpeg());
    ASSERT_NO_FATAL_FAILURE(StartWindow(path));
    if (!names.isEmpty()) {
      ASSERT_TRUE(WaitShown());
    }
  }

  bool WaitShown() {
    return QTest::qWaitFor(
        [&] { return w->ViewLoader()->IsCurrentFileLoaded() && w->LastStatus() == stFullImage && !w->Files()->Loading(); },
        20000);
  }
};

TEST(MainWindowRules, ViewModeTable) {
  const struct {
    E_ViewMode From;
    E_ViewMode F11, F12, DoubleClick;
  } rows[] = {
      {vmWindowed, vmFullscreenToolbar, vmWindowedNoToolbars, vmWindowedNoToolbars},
      {vmWindowedNoToolbars, vmFullscreen, vmWindowed, vmFullscreen},
      {vmFullscreen, vmWindowedNoToolbars, vmFullscreenToolbar, vmFullscreenToolbar},
      {vmFullscreenToolbar, vmWindowed, vmFullscreen, vmWindowed},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(NextViewMode(r.From, Qt::Key_F11), r.F11) << r.From;
    EXPECT_EQ(NextViewMode(r.From, Qt::Key_F12), r.F12) << r.From;
    EXPECT_EQ(NextViewMode(r.From, 0), r.DoubleClick) << r.From;
  }
}

TEST(MainWindowRules, MouseZonesOfAThousandPixelView) {
  EXPECT_EQ(MouseZone(0, 1000), 1);
  EXPECT_EQ(MouseZone(199, 1000), 1);
  EXPECT_EQ(MouseZone(200, 1000), 0);
  EXPECT_EQ(MouseZone(800, 1000), 0);
  EXPECT_EQ(MouseZone(801, 1000), 2);
  // The zone's width rounds half to even: 0.2 x 1012.5 ... 202.5 gives 202.
  EXPECT_EQ(MouseZone(202, 1012), 0);
  EXPECT_EQ(FormatRating(3), "+3");
  EXPECT_EQ(FormatRating(0), "0");
  EXPECT_EQ(FormatRating(-1), "-1");
}

TEST(MainWindowRules, TheWheelPagesOncePerNotch) {
  struct Step {
    int Angle, Pixels;
    Qt::ScrollPhase Phase = Qt::NoScrollPhase;
  };
  const struct {
    const char* Name;
    std::vector<Step> Steps;
    int Pages;  // forward positive
  } cases[] = {
      {"a classic notch", {{-120, 0}}, 1},
      {"a notch in eight fine steps", std::vector<Step>(8, {-15, 0}), 1},
      {"seven fine steps are not a notch yet", std::vector<Step>(7, {-15, 0}), 0},
      {"two notches in one event", {{-240, 0}}, 2},
      {"back", {{60, 0}, {60, 0}}, -1},
      {"turning back drops what was summed", {{-90, 0}, {30, 0}, {-90, 0}}, 0},
      {"pixels only, from a touchpad", {{0, -50}, {0, -50}, {0, -50}}, 1},
      {"the angle counts when an event has both", {{-120, -5}}, 1},
      {"a new touchpad scroll starts afresh", {{-100, 0, Qt::ScrollUpdate}, {-100, 0, Qt::ScrollBegin}}, 0},
  };
  for (const auto& c : cases) {
    TWheelSteps wheel;
    int pages = 0;
    for (const Step& s : c.Steps) pages += wheel.Pages(s.Angle, s.Pixels, s.Phase);
    EXPECT_EQ(pages, c.Pages) << c.Name;
  }
}

TEST_F(MainWindow, PagingWithKeysWheelAndZonesAndTheSoundAtEachEnd) {
  Open({"a.jpg", "b.jpg", "c.jpg"});
  EXPECT_EQ(Current(), "a.jpg");
  EXPECT_EQ(w->CountLabel()->text(), "1 of 3");
  EXPECT_TRUE(w->ExifText().contains("<p>0.2 MP (600 x 400)</p>")) << w->ExifText().toStdString();
  Key(Qt::Key_Left);
  EXPECT_EQ(gBeeps, 1);
  Key(Qt::Key_Right);
  EXPECT_EQ(Current(), "b.jpg");
  Key(Qt::Key_End);
  EXPECT_EQ(Current(), "c.jpg");
  Key(Qt::Key_Right);
  EXPECT_EQ(gBeeps, 2);
  Key(Qt::Key_Home);
  EXPECT_EQ(Current(), "a.jpg");

  // The view is 1000 pixels wide: clicks below 200 go back, above 800 forward.
  ASSERT_EQ(w->View()->width(), 1000);
  const int y = w->View()->height() / 2;
  QTest::mouseClick(w->View(), Qt::LeftButton, {}, QPoint(900, y));
  EXPECT_EQ(Current(), "b.jpg");
  QTest::mouseClick(w->View(), Qt::LeftButton, {}, QPoint(500, y));
  EXPECT_EQ(Current(), "b.jpg");
  QTest::mouseClick(w->View(), Qt::LeftButton, {}, QPoint(100, y));
  EXPECT_EQ(Current(), "a.jpg");

  QWheelEvent down(QPointF(500, y), w->View()->mapToGlobal(QPointF(500, y)), {}, QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w->View(), &down);
  EXPECT_EQ(Current(), "b.jpg");
  EXPECT_DOUBLE_EQ(w->View()->Zoom(), w->View()->FitZoom());  // the wheel never zooms
}

TEST_F(MainWindow, ViewModesFollowF11F12AndDoubleClicks) {
  Open({"a.jpg"});
  EXPECT_EQ(w->ViewMode(), vmWindowed);
  EXPECT_TRUE(w->ToolbarsVisible());
  Key(Qt::Key_F12);
  EXPECT_EQ(w->ViewMode(), vmWindowedNoToolbars);
  EXPECT_FALSE(w->ToolbarsVisible());
  Key(Qt::Key_F11);
  EXPECT_EQ(w->ViewMode(), vmFullscreen);
  EXPECT_TRUE(w->isFullScreen());
  Key(Qt::Key_F12);
  EXPECT_EQ(w->ViewMode(), vmFullscreenToolbar);
  EXPECT_TRUE(w->ToolbarsVisible());
  QTest::mouseDClick(w->View(), Qt::LeftButton, {}, QPoint(w->View()->width() / 2, w->View()->height() / 2));
  EXPECT_EQ(w->ViewMode(), vmWindowed);
  EXPECT_FALSE(w->isFullScreen());
}

TEST_F(MainWindow, RatingKeysChangeTheRatingAndShowTheOverlay) {
  Open({"a.jpg", "b.jpg"});
  Key(Qt::Key_3);
  EXPECT_EQ(w->Files()->CurrentFile()->LocalRating(), 3);
  EXPECT_TRUE(w->Overlay()->isVisible());
  EXPECT_TRUE(w->Overlay()->NumberVisible());
  EXPECT_EQ(w->Overlay()->NumberText(), "3");
  // The keypad's digits set the rating as well.
  Key(Qt::Key_5, Qt::KeypadModifier);
  EXPECT_EQ(w->Files()->CurrentFile()->LocalRating(), 5);
  Key(Qt::Key_Down);
  EXPECT_EQ(w->Files()->CurrentFile()->LocalRating(), 4);
  EXPECT_TRUE(w->Overlay()->ThumbDownVisible());
  EXPECT_FALSE(w->Overlay()->NumberVisible());
  Key(Qt::Key_U, Qt::ControlModifier);  // modifiers are not looked at
  EXPECT_EQ(w->Files()->CurrentFile()->LocalRating(), 5);
  EXPECT_TRUE(w->Overlay()->ThumbUpVisible());
  // The scores replace the rate buttons once the picture is rated; the amber star shows +5.
  EXPECT_TRUE(w->ScoresShown());
  EXPECT_EQ(w->StarLabel()->text(), "+5");
  EXPECT_FALSE(w->RateUpButton()->isVisible());
}

TEST_F(MainWindow, CountersAndScores) {
  Open({"a.jpg"});
  TVelkFileItem* item = w->Files()->CurrentFile();
  struct {
    int LocalRating, VotesMe, RatingMe, VotesAll;
    const char* Star;
    bool Amber, Scores;
  } cases[] = {
      {0, 0, 0, 0, "0", true, false},   // unrated, no votes: the rate buttons instead
      {-1, 0, 0, 0, "-1", true, true},  // rejected (the marks beside it show the red mark)
      {2, 0, 0, 0, "+2", true, true},
      {0, 2, 7, 9, "+7", false, true},  // the user's own vote, in white
  };
  for (const auto& c : cases) {
    item->SetLocalRating(c.LocalRating);
    item->SetCounters(c.VotesMe, c.RatingMe, c.VotesAll, 0);
    w->UpdateCounters();
    EXPECT_EQ(w->StarLabel()->text(), c.Star);
    EXPECT_EQ(w->StarLabel()->styleSheet().contains("255, 216, 0"), c.Amber) << c.Star;
    EXPECT_EQ(w->ScoresShown(), c.Scores) << c.Star;
    EXPECT_EQ(w->RateUpButton()->isVisible(), !c.Scores) << c.Star;
    EXPECT_EQ(w->VotesLabel()->text(), QString::number(c.VotesAll));
  }
  EXPECT_EQ(w->HeartLabel()->text().left(1), " ");
  EXPECT_EQ(w->windowTitle(), ApplicationTitle() + " " + FileVersion() + " - a.jpg");

  item->SetLocalRating(0);
  item->SetCounters(0, 0, 0, 0);
  w->Session().Rating().SetOffline(true);
  w->UpdateCounters();
  EXPECT_TRUE(w->windowTitle().endsWith(" [Offline]"));
  EXPECT_FALSE(w->RateUpButton()->isVisible());
  EXPECT_FALSE(w->RateUpButton()->isEnabled());
}

// A file that does not decode shows the format help, never a picture: also a DNG of 64 KB
// announcing a 12-megapixel picture whose tiles lie past its end, which LibRaw would
// develop without an error into a black picture.
TEST_F(MainWindow, UndecodablePictureShowsTheFormatHelpWithItsExtension) {
  const struct {
    const char* Name;
    QByteArray Bytes;
    const char* Ext;
  } cases[] = {
      {"broken.jpg", QByteArray("\xFF\xD8\xFF\xE0 this is not a picture at all", 34), "JPG"},
      {"IMG_0001.dng", DngFile({4032, 3024}, 256, 7, false, 65536), "DNG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
    WriteFile(dir, c.Name, c.Bytes);
    Open({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->LastStatus() == stFailed; }, 20000));
    const QString text = w->InfoLabel()->text();
    EXPECT_TRUE(w->InfoLabel()->isVisible());
    EXPECT_TRUE(text.startsWith("<P align=\"center\">Format not supported, or corrupted file<BR><A HREF=\"")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString("format=%1\">Download plugin</A> to read %1</P>").arg(c.Ext))) << text.toStdString();
    EXPECT_FALSE(w->View()->HasBitmap());
  }
}

TEST_F(MainWindow, ShortRightClickOpensThePictureMenuALongOneZooms) {
  Open({"a.jpg"});
  const QPoint centre(500, w->View()->height() / 2);
  QTest::mousePress(w->View(), Qt::RightButton, {}, centre);
  QTest::qWait(50);
  QTest::mouseRelease(w->View(), Qt::RightButton, {}, centre);
  EXPECT_TRUE(w->PictureMenu()->isVisible());
  EXPECT_FALSE(w->Zoomed());
  w->PictureMenu()->hide();

  QTest::mousePress(w->View(), Qt::RightButton, {}, centre);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Zoomed(); }, 2000));
  EXPECT_DOUBLE_EQ(w->View()->Zoom(), 100);
  EXPECT_FALSE(w->ToolbarsVisible());
  // While zoomed, paging does nothing, not even a sound.
  Key(Qt::Key_Right);
  EXPECT_EQ(gBeeps, 0);
  QTest::mouseRelease(w->View(), Qt::RightButton, {}, centre);
  EXPECT_FALSE(w->Zoomed());
  EXPECT_FALSE(w->PictureMenu()->isVisible());
  EXPECT_TRUE(w->View()->Fit());
  EXPECT_TRUE(w->ToolbarsVisible());
}

TEST_F(MainWindow, RotationRewritesTheOrientationOfJpegsOnly) {
  if (QStandardPaths::findExecutable("exiftool").isEmpty()) GTEST_SKIP() << "exiftool not installed";
  WriteFile(dir, "b.png", EncodePng(GradientPattern(300, 200)));
  Open({"a.JPG"});
  const QString jpg = dir.filePath("a.JPG");
  Key(Qt::Key_R);
  EXPECT_EQ(ExifOrientation(jpg), 6);
  ASSERT_TRUE(WaitShown());
  EXPECT_EQ(w->View()->BitmapWidth(), 400);  // reloaded upright
  Key(Qt::Key_L);
  EXPECT_EQ(ExifOrientation(jpg), 1);
  ASSERT_TRUE(WaitShown());

  Key(Qt::Key_Right);  // b.png
  ASSERT_TRUE(WaitShown());
  const int beeps = gBeeps;
  Key(Qt::Key_R);
  EXPECT_EQ(gBeeps, beeps + 1);

  Key(Qt::Key_Left);
  ASSERT_TRUE(WaitShown());
  QFile::setPermissions(jpg, QFileDevice::ReadOwner);
  Key(Qt::Key_R);
  EXPECT_EQ(ui.Last().Text, "Unable to rotate: File is read-only.");
  EXPECT_EQ(ExifOrientation(jpg), 1);
}

TEST_F(MainWindow, DeleteKeyOnTheLastPictureMovesItToTheTrashAndReloads) {
  Open({"a.jpg", "b.jpg", "c.jpg"});
  Key(Qt::Key_End);
  ui.QueueMessageResult(TMsgResult::Yes);
  Key(Qt::Key_Delete);
  EXPECT_EQ(ui.Last().Text, "Move \"c.jpg\" to the trash?");
  EXPECT_EQ(ui.Last().DefaultAnswer, TMsgResult::Yes);  // the trash gives it back
  EXPECT_FALSE(QFile::exists(dir.filePath("c.jpg")));
  const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
  EXPECT_TRUE(QFile::exists(trash + "/files/c.jpg") || !QDir(trash + "/files").entryList({"c*.jpg"}).isEmpty());
  EXPECT_EQ(w->Files()->Count(), 2);
  EXPECT_EQ(Current(), "b.jpg");  // at the end, the new last one

  // In the middle, the picture that followed the deleted one is selected.
  Key(Qt::Key_Home);
  ui.QueueMessageResult(TMsgResult::Yes);
  Key(Qt::Key_Delete);
  EXPECT_EQ(w->Files()->Count(), 1);
  EXPECT_EQ(Current(), "b.jpg");
}

TEST_F(MainWindow, F1ShowsTheShortcuts) {
  Open({"a.jpg"});
  Key(Qt::Key_F1);
  // The list of the keys as they are (test_action_table.cpp), in place of a fixed message.
  EXPECT_EQ(ui.Count(), 0);
  ASSERT_NE(w->ShortcutsWindow(), nullptr);
  EXPECT_TRUE(w->ShortcutsWindow()->isVisible());
  EXPECT_EQ(w->ShortcutsWindow()->windowTitle(), "Keyboard shortcuts");
}

TEST_F(MainWindow, DroppedFolderPictureCatalogAndTextFile) {
  Open({"a.jpg"});
  QTemporaryDir other;
  WriteFile(other, "x.jpg", Jpeg());
  const QString y = WriteFile(other, "y.jpg", Jpeg());
  const QString text = WriteFile(other, "notes.txt", "hello");
  QTemporaryDir catalogs;
  const QString catalog = WriteFile(catalogs, "broken.lrcat", "not a catalog");

  const auto drop = [&](const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    quint32 effect = 7;
    w->DropTarget()->DragEnter(&data, 0, QPoint(10, 10), effect);
    const quint32 answer = effect;
    effect = 7;
    w->DropTarget()->Drop(&data, 0, QPoint(10, 10), effect);
    QTest::qWait(20);  // the opening runs after the drop was answered
    return answer;
  };

  EXPECT_EQ(drop(text), 0u);  // no drop for a text file, and nothing happens
  EXPECT_EQ(w->CurrentFolder(), dir.path());
  EXPECT_EQ(ui.Count(), 0);

  EXPECT_EQ(drop(other.path()), 2u);  // folders open, as a move
  EXPECT_EQ(w->CurrentFolder(), other.path());
  EXPECT_EQ(w->Files()->Count(), 2);

  Open({});  // back to the first folder
  drop(y);
  EXPECT_EQ(w->CurrentFolder(), other.path());
  EXPECT_EQ(Current(), "y.jpg");

  // A catalog opens as a catalog: this one holds no readable rows, so nothing to display.
  EXPECT_EQ(drop(catalog), 2u);
  EXPECT_EQ(w->CurrentFolder(), catalog);
  EXPECT_EQ(w->Files()->Count(), 0);
  EXPECT_TRUE(w->InfoLabel()->text().contains("No files to display"));
}

TEST_F(MainWindow, ClosingWritesTheSettingsAndIsRefusedDuringAnUpload) {
  Open({"a.jpg"});
  w->Session().Uploads().Dropbox().SetAccessToken("sl.held-until-close");
  w->Files()->SetUploading(true);
  EXPECT_FALSE(w->close());
  w->Files()->SetUploading(false);
  EXPECT_TRUE(w->close());
  const TAppSettings s = TAppSettings::Read(*store);
  EXPECT_EQ(s.LastFolder, dir.path());
  EXPECT_FALSE(s.FirstRun);
  // The tokens are kept too (no keyring runs under the tests: enciphered in the settings).
  TSecretStore secrets(s.TokenPassPhrase);
  TDropboxBase stored;
  LoadTokens(*store, secrets, stored, QStringLiteral("Dropbox"));
  EXPECT_EQ(stored.AccessToken(), "sl.held-until-close");
}

}  // namespace

namespace {

TEST_F(MainWindow, SwipesPageAndRateUnlessTheyDriftTooFar) {
  Open({"a.jpg", "b.jpg", "c.jpg"});
  TImageView* view = w->View();
  const auto swipe = [&](QPointF from, QPointF to) {
    view->PanGesture(Qt::GestureStarted, from, {});
    view->PanGesture(Qt::GestureUpdated, (from + to) / 2, (to - from) / 2);
    view->PanGesture(Qt::GestureFinished, to, to - from);
    QTest::qWait(10);  // the command runs after the gesture handling
  };
  swipe({600, 300}, {300, 310});  // finger to the left: the previous picture, a sound at the first
  EXPECT_EQ(gBeeps, 1);
  swipe({300, 300}, {600, 310});  // to the right: next
  EXPECT_EQ(Current(), "b.jpg");
  // 300 pixels across with 100 pixels of drift (more than 90) does nothing.
  swipe({300, 300}, {600, 400});
  EXPECT_EQ(Current(), "b.jpg");
  swipe({500, 200}, {505, 400});  // down: rate down
  EXPECT_EQ(w->Files()->CurrentFile()->LocalRating(), -1);
  swipe({500, 400}, {505, 200});  // up: rate up
  EXPECT_EQ(w->Files()->CurrentFile()->LocalRating(), 0);
}

TEST_F(MainWindow, ManualReportCarriesTheCurrentPicture) {
  Open({"a.jpg", "b.jpg"});
  Key(Qt::Key_Right);
  const QString report = WriteCrashReport("Manual exception triggered");
  ASSERT_FALSE(report.isEmpty());
  QFile f(report);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains("Error=Manual exception triggered"));
  EXPECT_TRUE(text.contains("CurrentFile=" + dir.filePath("b.jpg")));
  EXPECT_TRUE(text.contains("Count=2 / 2"));
  EXPECT_TRUE(text.contains("version=" + FileVersion()));
  EXPECT_TRUE(QFileInfo(report).fileName().startsWith("Velkora-"));
}

}  // namespace

namespace {

TEST_F(MainWindow, UploadTurnsTheFolderAndUserControlsOffUntilItEnds) {
  Open({"a.jpg"});
  w->Files()->SetUploading(true);
  emit w->Session().Uploads().OnUploadBegin();
  EXPECT_FALSE(w->PathLabel()->isEnabled());
  EXPECT_FALSE(w->RateUpButton()->isEnabled());
  Key(Qt::Key_Right);  // no paging while uploading, and no sound either
  EXPECT_EQ(gBeeps, 0);
  w->Files()->SetUploading(false);
  emit w->Session().Uploads().OnUploadEnd();
  EXPECT_TRUE(w->PathLabel()->isEnabled());
  EXPECT_TRUE(w->RateUpButton()->isEnabled());
}

}  // namespace

namespace {

TEST_F(MainWindow, MagnifierOverAPreviewLoadsTheLargerPictureFirst) {
  // Only previews are wanted, and the thumbnail cache has one: the window shows 1024 pixels.
  store->WriteBool(QString::fromLatin1(VelkoraKey), "OnlyUsePreviewImage", true);
  const QString big = WriteFile(dir, "big.jpg", Jpeg(1, 3000, 2000));
  QImage thumb;
  ASSERT_TRUE(GetThumbFromCache(thumb, big, 1024, 0));
  w = std::make_unique<TTestWindow>(*store, QStringList{dir.path()}, ui);
  w->resize(1000, 700);
  w->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->LastStatus() == stWinPreview && !w->Files()->Loading(); }, 20000));
  ASSERT_EQ(w->View()->BitmapWidth(), 1024);

  const QPoint centre(500, w->View()->height() / 2);
  QTest::mousePress(w->View(), Qt::RightButton, {}, centre);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Zoomed(); }, 20000));
  EXPECT_EQ(w->View()->BitmapWidth(), 3000);  // decoded on a worker, handed over, then zoomed
  EXPECT_EQ(w->LastStatus(), stFullImage);
  QTest::mouseRelease(w->View(), Qt::RightButton, {}, centre);
  EXPECT_FALSE(w->Zoomed());
  EXPECT_EQ(w->View()->BitmapWidth(), 3000);  // the larger picture stays, fitted
  EXPECT_TRUE(w->View()->Fit());
}

}  // namespace

namespace {

// Z: the picture at 100 % and back to fit; over a preview the larger picture is decoded on
// a worker first, as for the magnifier. A drag pans, a rating keeps the zoom, paging ends it.
TEST_F(MainWindow, ZTogglesFitAndOneHundredPercentOverTheLargerPicture) {
  store->WriteBool(QString::fromLatin1(VelkoraKey), "OnlyUsePreviewImage", true);
  const QString big = WriteFile(dir, "a.jpg", Jpeg(1, 3000, 2000));
  WriteFile(dir, "b.jpg", Jpeg());
  QImage thumb;
  ASSERT_TRUE(GetThumbFromCache(thumb, big, 1024, 0));
  ASSERT_NO_FATAL_FAILURE(StartWindow());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->LastStatus() == stWinPreview && !w->Files()->Loading(); }, 20000));
  ASSERT_EQ(w->View()->BitmapWidth(), 1024);

  Key(Qt::Key_Z);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->KeyZoomed(); }, 20000));
  EXPECT_FALSE(w->KeyZoomWaiting());
  EXPECT_EQ(w->View()->BitmapWidth(), 3000);  // not the preview enlarged
  EXPECT_FALSE(w->View()->Fit());
  EXPECT_DOUBLE_EQ(w->View()->Zoom(), 100.0 / w->View()->devicePixelRatioF());
  ASSERT_NE(w->FlashLabel(), nullptr);
  EXPECT_TRUE(w->FlashLabel()->isVisible());
  EXPECT_EQ(w->FlashLabel()->text(), "100 %");
  EXPECT_FALSE(w->Zoomed());  // not the magnifier: the toolbars stay

  // A drag pans and does not page, wherever it starts.
  const int x = w->View()->ViewX(), y = w->View()->ViewY();
  const QPoint from(w->View()->width() - 20, w->View()->height() / 2);  // in the "next" zone
  QTest::mousePress(w->View(), Qt::LeftButton, {}, from);
  QTest::mouseMove(w->View(), from - QPoint(100, 50));
  QTest::mouseRelease(w->View(), Qt::LeftButton, {}, from - QPoint(100, 50));
  EXPECT_EQ(w->View()->ViewX(), x + 100);
  EXPECT_EQ(w->View()->ViewY(), y + 50);
  EXPECT_EQ(Current(), "a.jpg");

  Key(Qt::Key_3);  // a rating keeps the zoom
  EXPECT_EQ(w->Files()->CurrentFile()->LocalRating(), 3);
  EXPECT_TRUE(w->KeyZoomed());
  EXPECT_FALSE(w->View()->Fit());

  Key(Qt::Key_Z);
  EXPECT_FALSE(w->KeyZoomed());
  EXPECT_TRUE(w->View()->Fit());
  EXPECT_EQ(w->FlashLabel()->text(), "Fit");

  // Paging returns to fit.
  Key(Qt::Key_Z);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->KeyZoomed(); }, 20000));
  Key(Qt::Key_Right);
  EXPECT_EQ(Current(), "b.jpg");
  EXPECT_FALSE(w->KeyZoomed());
  EXPECT_TRUE(w->View()->Fit());
}

// The loader's "full image" of a RAW photo is smaller than the photo: Z asks for the
// larger picture all the same, and zooms that.
TEST_F(MainWindow, ZOverAReducedFullImageAsksForTheLargerPicture) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  ASSERT_TRUE(QFile::copy(FixturesDir() + "/dng/canon_eos_6d.dng", dir.filePath("a.dng")));
  WriteFile(dir, "b.jpg", Jpeg());
  Open({});
  ASSERT_TRUE(WaitShown());
  const int shown = w->View()->BitmapWidth();
  const int whole = std::max(w->View()->Params().OriginalWidth, w->View()->Params().OriginalHeight);
  if (shown >= whole) GTEST_SKIP() << "the full image is complete here: " << shown;
  // Paging while the larger picture is on its way: it is not waited for any more.
  Key(Qt::Key_Z);
  EXPECT_TRUE(w->KeyZoomWaiting());
  Key(Qt::Key_Right);
  EXPECT_FALSE(w->KeyZoomWaiting());
  EXPECT_FALSE(w->KeyZoomed());
  Key(Qt::Key_Left);
  ASSERT_TRUE(WaitShown());
  QTest::qWait(200);  // a larger picture that arrives late changes nothing
  EXPECT_FALSE(w->KeyZoomed());
  EXPECT_TRUE(w->View()->Fit());

  Key(Qt::Key_Z);
  EXPECT_TRUE(w->KeyZoomWaiting());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->KeyZoomed(); }, 60000));
  EXPECT_GT(w->View()->BitmapWidth(), shown);
  EXPECT_DOUBLE_EQ(w->View()->Zoom(), 100.0 / w->View()->devicePixelRatioF());
  // Back to fit and in again: the larger picture is not asked for twice.
  Key(Qt::Key_Z);
  Key(Qt::Key_Z);
  EXPECT_TRUE(w->KeyZoomed());
}

TEST_F(MainWindow, TheMagnifierSurvivesARatingKey) {
  WriteFile(dir, "big.jpg", Jpeg(1, 3000, 2000));
  Open({});
  ASSERT_TRUE(WaitShown());
  const QPoint centre(500, w->View()->height() / 2);
  QTest::mousePress(w->View(), Qt::RightButton, {}, centre);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Zoomed(); }, 2000));
  Key(Qt::Key_3);  // the number keys still work while zoomed
  EXPECT_EQ(w->Files()->CurrentFile()->LocalRating(), 3);
  EXPECT_TRUE(w->Zoomed());
  EXPECT_FALSE(w->View()->Fit());
  EXPECT_DOUBLE_EQ(w->View()->Zoom(), 100);
  QTest::mouseRelease(w->View(), Qt::RightButton, {}, centre);
  EXPECT_TRUE(w->View()->Fit());
}

TEST_F(MainWindow, ALargerPictureThatFailsOrComesTooLateLeavesTheGesturesAsTheyWere) {
  const QString key = QString::fromLatin1(VelkoraKey);
  store->WriteBool(key, "OnlyUsePreviewImage", true);
  store->WriteBool(key, "EnableGestures", true);
  const QString big = WriteFile(dir, "big.jpg", Jpeg(1, 3000, 2000));
  QImage thumb;
  ASSERT_TRUE(GetThumbFromCache(thumb, big, 1024, 0));
  w = std::make_unique<TTestWindow>(*store, QStringList{dir.path()}, ui);
  w->resize(1000, 700);
  w->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->LastStatus() == stWinPreview && !w->Files()->Loading(); }, 20000));
  ASSERT_TRUE(w->EnableGestures());

  // The file is damaged now: the larger picture fails, the preview stays.
  WriteFile(dir, "big.jpg", QByteArray("\xFF\xD8\xFF\xE0 broken", 12));
  const QPoint centre(500, w->View()->height() / 2);
  QTest::mousePress(w->View(), Qt::RightButton, {}, centre);
  QTest::qWait(600);
  EXPECT_FALSE(w->Zoomed());
  EXPECT_EQ(w->View()->BitmapWidth(), 1024);
  QTest::mouseRelease(w->View(), Qt::RightButton, {}, centre);
  EXPECT_TRUE(w->EnableGestures());

  // Released before the larger picture arrives: dropped, the gestures come back as well,
  // and a second long press saves the same state again.
  WriteFile(dir, "big.jpg", Jpeg(1, 3000, 2000));
  for (int i = 0; i < 2; ++i) {
    QTest::mousePress(w->View(), Qt::RightButton, {}, centre);
    QTest::qWait(220);
    QTest::mouseRelease(w->View(), Qt::RightButton, {}, centre);
    QTest::qWait(400);
    EXPECT_FALSE(w->Zoomed());
    EXPECT_TRUE(w->EnableGestures());
  }
}

TEST_F(MainWindow, ClosingWhileTheLargerPictureIsDecodedEndsCleanly) {
  store->WriteBool(QString::fromLatin1(VelkoraKey), "OnlyUsePreviewImage", true);
  const QString big = WriteFile(dir, "big.jpg", Jpeg(1, 6000, 4000));
  QImage thumb;
  ASSERT_TRUE(GetThumbFromCache(thumb, big, 1024, 0));
  for (int round = 0; round < 3; ++round) {
    w = std::make_unique<TTestWindow>(*store, QStringList{dir.path()}, ui);
    w->resize(1000, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->LastStatus() == stWinPreview && !w->Files()->Loading(); }, 20000));
    const QPoint centre(500, w->View()->height() / 2);
    // Long presses in a row start one decode at a time; the window goes during the last.
    for (int i = 0; i < 3; ++i) {
      QTest::mousePress(w->View(), Qt::RightButton, {}, centre);
      QTest::qWait(210 + 20 * round);
      if (i < 2) QTest::mouseRelease(w->View(), Qt::RightButton, {}, centre);
    }
    w.reset();
    QTest::qWait(50);  // a hand-over that was on its way would arrive now
  }
}

}  // namespace

namespace {

// Opens the named pipe for writing and closes it again: whoever waits to read it gets the
// end of the file and goes on.
void ReleaseReaders(const QString& fifo) {
  for (int i = 0; i < 50; ++i) {
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    QThread::msleep(20);
  }
}

TEST_F(MainWindow, ClosingDoesNotWaitForAReadThatNeverEnds) {
  // A picture that is a named pipe: the loader, the fast preview and the precacher all
  // block in its open(), which no cancel reaches.
  // (A scan leaves pipes out; here one is made a picture of the collection by hand.)
  Open({"a.jpg"});
  const QString fifo = dir.filePath("stuck.jpg");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  w->Files()->Add()->SetFilename(fifo);
  ASSERT_TRUE(w->Files()->SelectIndex(1));
  QTest::qWait(300);  // the loader and the fast preview have reached the pipe
  ASSERT_EQ(Current(), "stuck.jpg");
  QElapsedTimer clock;
  clock.start();
  w->close();
  w.reset();
  // Far above the second it allows itself, far below "never".
  EXPECT_LT(clock.elapsed(), 2500);
  ReleaseReaders(fifo);  // the workers let go end now, touching nothing that went
  QTest::qWait(100);
}

}  // namespace

namespace {

void SendWheel(QWidget* view, QPoint angle, QPoint pixels = {}) {
  const QPointF at(view->width() / 2.0, view->height() / 2.0);
  QWheelEvent e(at, view->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &e);
}

TEST_F(MainWindow, AWheelWithFineStepsAndATouchpadPageOncePerNotch) {
  Open({"a.jpg", "b.jpg", "c.jpg"});
  for (int i = 0; i < 8; ++i) SendWheel(w->View(), QPoint(0, -15));
  EXPECT_EQ(Current(), "b.jpg");
  EXPECT_EQ(gBeeps, 0);
  // A touchpad that reports only pixels: 4 x 30 pixels up is one page back.
  for (int i = 0; i < 4; ++i) SendWheel(w->View(), {}, QPoint(0, 30));
  EXPECT_EQ(Current(), "a.jpg");
}

TEST_F(MainWindow, ADropFromASourceThatOnlyCopiesIsTaken) {
  Open({"a.jpg"});
  QTemporaryDir other;
  WriteFile(other, "x.jpg", Jpeg());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(other.path())});
  const QPoint at(100, 100);

  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &move);
  EXPECT_TRUE(move.isAccepted());
  EXPECT_EQ(move.dropAction(), Qt::CopyAction);
  // A source that lets its files be moved as well is answered with a move, as before.
  QDragMoveEvent either(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &either);
  EXPECT_EQ(either.dropAction(), Qt::MoveAction);

  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->CurrentFolder() == other.path(); }, 5000));
  EXPECT_EQ(Current(), "x.jpg");
}

TEST_F(MainWindow, FolderAndFileNamesAndErrorsShowAsTheyAreNeverAsMarkup) {
  store->WriteBool(QString::fromLatin1(VelkoraKey), "UseLoadCache", false);
  const QString name = "<b>Holiday in the mountains with the whole family";
  const QString folder = dir.filePath(name);
  ASSERT_TRUE(QDir().mkpath(folder));
  WriteFile(dir, name + "/a.jpg", Jpeg());
  const QString gone = WriteFile(dir, name + "/b<i>x.jpg", Jpeg());
  Open({}, folder);
  ASSERT_TRUE(WaitShown());

  // The long name is cut with an ellipsis; its hint names it in full, as text.
  EXPECT_TRUE(w->PathLabel()->text().startsWith(" <b>Holiday")) << w->PathLabel()->text().toStdString();
  EXPECT_EQ(w->PathLabel()->textFormat(), Qt::PlainText);
  const QPoint inside(5, 5);
  QHelpEvent help(QEvent::ToolTip, inside, w->PathLabel()->mapToGlobal(inside));
  QApplication::sendEvent(w->PathLabel(), &help);
  EXPECT_TRUE(QToolTip::text().contains("&lt;b&gt;Holiday")) << QToolTip::text().toStdString();
  QToolTip::hideText();

  // A picture that went between the scan and its load: the error names it, escaped.
  ASSERT_TRUE(QFile::remove(gone));
  Key(Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->LastStatus() == stFailed; }, 20000));
  EXPECT_TRUE(w->InfoLabel()->text().contains("b&lt;i&gt;x.jpg")) << w->InfoLabel()->text().toStdString();
}

TEST_F(MainWindow, DeleteWithAFilterShowsThePictureThatFollowedInTheDisplayOrder) {
  TLocalRatingServer server;
  ASSERT_TRUE(server.Running()) << server.Error().toStdString();
  store->WriteString(QString::fromLatin1(VelkoraKey), "RatingServiceUrl", server.BaseUrl());
  store->WriteString(QString::fromLatin1(VelkoraKey), "UserId", "ann@example.org");
  Open({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"});
  // Votes come back from the service at every opening, so the filter holds over the
  // reload that follows a deletion.
  TVelkFileList* files = w->Files();
  for (int i : {1, 2, 4, 5}) ASSERT_TRUE(w->Session().Rating().SendRatingValue(files->GetItem(i), 1));
  w->Session().Rating().LoadStats(dir.path());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Session().Rating().StatsPending(); }, 20000));
  TFilterVals voted;
  voted.bVotes = true;
  voted.iVotes = 1;
  files->ApplyFilter(voted);
  ASSERT_EQ(files->DisplayCount(), 4);  // b c e f

  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  ASSERT_EQ(Current(), "e.jpg");
  ui.QueueMessageResult(TMsgResult::Yes);
  Key(Qt::Key_Delete);
  EXPECT_FALSE(QFile::exists(dir.filePath("e.jpg")));
  ASSERT_EQ(files->DisplayCount(), 3);
  EXPECT_EQ(Current(), "f.jpg");
  EXPECT_EQ(w->CountLabel()->text(), "3 of 3");

  // At the end of the display order: the new last one.
  ui.QueueMessageResult(TMsgResult::Yes);
  Key(Qt::Key_Delete);
  ASSERT_EQ(files->DisplayCount(), 2);
  EXPECT_EQ(Current(), "c.jpg");
  EXPECT_EQ(w->CountLabel()->text(), "2 of 2");
}

TEST_F(MainWindow, ACommandLineNameWithAnEqualsSignOpensWhole) {
  // Were the name cut, the window would fall back on the last folder.
  QTemporaryDir last;
  WriteFile(last, "x.jpg", Jpeg());
  store->WriteString(QString::fromLatin1(VelkoraKey), "LastFolder", last.path());
  const QString folder = dir.filePath("2024=Rome");
  ASSERT_TRUE(QDir().mkpath(folder));
  WriteFile(dir, "2024=Rome/a.jpg", Jpeg());
  const QString picture = WriteFile(dir, "2024=Rome/b=2.jpg", Jpeg());
  Open({}, picture);
  ASSERT_TRUE(WaitShown());
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_EQ(w->CurrentFolder(), folder);
  EXPECT_EQ(Current(), "b=2.jpg");
}

TEST_F(MainWindow, TheOptionsIconOpensEveryPageAndOKAppliesGestures) {
  Open({"a.jpg"});
  QStringList tabs;
  QTimer::singleShot(0, w.get(), [&] {
    TfrmOptions* options = w->Options();
    for (int i = 0; i < options->Pages()->count(); ++i)
      if (options->Pages()->isTabVisible(i)) tabs << options->Pages()->tabText(i);
    EXPECT_EQ(options->Pages()->currentIndex(), TfrmOptions::pgGeneral);
    options->Check("Enable gestures")->setChecked(!w->EnableGestures());
    options->btOK()->click();
  });
  const bool before = w->EnableGestures();
  QTest::mouseClick(w->OptionsButton(), Qt::LeftButton);
  EXPECT_EQ(tabs, (QStringList{"General", "File Formats", "Accounts"}));
  EXPECT_EQ(w->EnableGestures(), !before);
}

TEST_F(MainWindow, TheShareWindowOpensAboveTheToolsButtonInPlaceOfTheToolsWindow) {
  Open({"a.jpg"});
  QTest::mouseClick(w->ToolsButton(), Qt::LeftButton);
  ASSERT_TRUE(w->ToolsWindow()->isVisible());
  QTest::mouseClick(w->ShareButton(), Qt::LeftButton);
  EXPECT_FALSE(w->ToolsWindow()->isVisible());
  ASSERT_TRUE(w->ShareWindow()->isVisible());
  EXPECT_TRUE(w->ShareButton()->isChecked());
  EXPECT_EQ(w->ShareWindow()->frameGeometry().bottom() + 1, w->BottomToolbar()->mapToGlobal(QPoint(0, 0)).y());
  // At the Tools button's left edge unless that takes it past the window's right edge or
  // off the screen.
  const QRect share = w->ShareWindow()->frameGeometry();
  const int barRight = w->BottomToolbar()->mapToGlobal(QPoint(w->BottomToolbar()->width(), 0)).x();
  const QRect screen = w->screen()->availableGeometry();
  EXPECT_EQ(share.left(), std::min({w->ToolsButton()->mapToGlobal(QPoint(0, 0)).x(), barRight - share.width(),
                                    screen.right() + 1 - share.width()}));
  EXPECT_TRUE(screen.contains(share));
  // The Tools button near the screen's right edge: the tools window, as large as its
  // buttons make it, still opens wholly on the screen.
  QTest::mouseClick(w->ToolsButton(), Qt::LeftButton);
  ASSERT_TRUE(w->ToolsWindow()->isVisible());
  EXPECT_TRUE(screen.contains(w->ToolsWindow()->frameGeometry()));
  EXPECT_GE(w->ToolsWindow()->width(), w->ToolsWindow()->minimumSizeHint().width());
  QTest::mouseClick(w->ToolsButton(), Qt::LeftButton);
  QTest::mouseClick(w->ShareButton(), Qt::LeftButton);
  // A click on the picture closes it and releases the button.
  QTest::mouseClick(w->View(), Qt::LeftButton, {}, QPoint(500, 300));
  EXPECT_FALSE(w->ShareWindow()->isVisible());
  EXPECT_FALSE(w->ShareButton()->isChecked());

  w->Files()->Clear();
  QTest::mouseClick(w->ShareButton(), Qt::LeftButton);
  EXPECT_EQ(ui.Last().Text, "Nothing to share.");
  EXPECT_FALSE(w->ShareButton()->isChecked());
  EXPECT_FALSE(w->ShareWindow()->isVisible());
}

TEST_F(MainWindow, CustomFilterOpensTheWizardForUploadsAndSignInKeepsTheTokens) {
  TUrlCatcher browser(QStringLiteral("http"));
  TLocalDropboxServer dropbox;
  ASSERT_TRUE(dropbox.Running());
  Open({"a.jpg"});
  (void)QTest::qWaitFor([&] { return w->isActiveWindow(); }, 2000);
  QTest::qWait(20);
  w->Files()->Settings().Service = svDropbox;

  // The wizard asks for the minimums; cancelling it uploads nothing.
  bool seen = false;
  QTimer::singleShot(0, w.get(), [&] {
    TfrmRateFilter* wizard = w->RateFilter();
    seen = wizard->isVisible();
    EXPECT_EQ(wizard->Operation, roUpload);
    EXPECT_EQ(wizard->Condition, cdLargerEqual);
    EXPECT_EQ(wizard->lbInfo()->text(), "Select the minimum values for photos to be uploaded:");
    wizard->reject();
  });
  QTest::mouseClick(w->ShareButton(), Qt::LeftButton);
  QTest::mouseClick(w->ShareWindow()->btCustomFilter(), Qt::LeftButton);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(w->Files()->Uploading());
  EXPECT_EQ(ui.Count(), 0);

  // Signing in from the accounts: the code from Dropbox's page, the tokens stored at once.
  TAppSettings& settings = w->Files()->Settings();
  settings.DropboxWebUrl = settings.DropboxApiUrl = settings.DropboxContentUrl = dropbox.BaseUrl();
  settings.DropboxAppKey = TLocalDropboxServer::AppKey;
  browser.OnOpen = [&](const QUrl& page) {
    QByteArray body;
    int status = 0;
    ASSERT_TRUE(HttpRequest(page.toEncoded(), body, status));
    ui.QueueTaskResult(TaskIdOK, dropbox.LastPageCode());
  };
  ui.QueueTaskResult(TfrmDropboxCode::IdConnect);
  EXPECT_TRUE(w->PromptForLogin(svDropbox, true));
  EXPECT_FALSE(w->PromptForLogin(svNone, true));
  // A sign-in cancelled later leaves the tokens as they were, in the window and stored.
  const QString signedIn = w->Session().Uploads().Dropbox().AccessToken();
  browser.OnOpen = {};
  ui.QueueTaskResult(TaskIdCancel);
  EXPECT_FALSE(w->PromptForLogin(svDropbox, true));
  EXPECT_EQ(w->Session().Uploads().Dropbox().AccessToken(), signedIn);
  // The sign-in is written in the background.
  TSecretStore secrets(settings.TokenPassPhrase);
  TDropboxBase stored;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    LoadTokens(*store, secrets, stored, QStringLiteral("Dropbox"));
    return stored.AccessToken() == dropbox.LastIssuedToken();
  }, 10000));
  EXPECT_FALSE(stored.AccessToken().isEmpty());
}

TEST_F(MainWindow, ThisImageAsksForTheServiceOnceThenUploadsAndReports) {
  TUrlCatcher browser(QStringLiteral("https"));
  TLocalDropboxServer dropbox;
  ASSERT_TRUE(dropbox.Running());
  Open({"a.jpg", "b.jpg"});
  // The stored tokens are read at the first activation: the test's token comes after.
  (void)QTest::qWaitFor([&] { return w->isActiveWindow(); }, 2000);
  QTest::qWait(20);
  TAppSettings& settings = w->Files()->Settings();
  settings.DropboxWebUrl = settings.DropboxApiUrl = settings.DropboxContentUrl = dropbox.BaseUrl();
  settings.UserId = QStringLiteral("me@example.com");
  dropbox.AcceptToken("sl.stored");
  w->Session().Uploads().Dropbox().SetAccessToken("sl.stored");
  ASSERT_EQ(w->Files()->Settings().Service, svNone);

  // The accounts page opens alone; Dropbox is chosen there.
  QStringList tabs;
  QTimer::singleShot(0, w.get(), [&] {
    TfrmOptions* options = w->Options();
    for (int i = 0; i < options->Pages()->count(); ++i)
      if (options->Pages()->isTabVisible(i)) tabs << options->Pages()->tabText(i);
    options->lvServices()->item(0)->setSelected(true);
    options->btOK()->click();
  });
  ui.QueueTaskResult(TaskIdOK, "Holiday");  // the album
  QTest::mouseClick(w->ShareButton(), Qt::LeftButton);
  QTest::mouseClick(w->ShareWindow()->btThisImage(), Qt::LeftButton);
  EXPECT_FALSE(w->ShareWindow()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Files()->Uploading(); }, 30000));
  EXPECT_EQ(tabs, QStringList{"Accounts"});

  QStringList titles;
  for (const TShownDialog& shown : ui.Shown()) titles << shown.Task.Title;
  EXPECT_EQ(titles, (QStringList{"Specify an album name", "Upload finished"}));
  ASSERT_EQ(dropbox.StoredFiles(), QStringList{"/Holiday/a.jpg"});
  EXPECT_EQ(w->Files()->Settings().Service, svDropbox);
  EXPECT_EQ(store->ReadString(VelkoraKey, "Service"), "Nimbora");  // kept for the next run
  EXPECT_TRUE(w->ShareButton()->isEnabled());  // the controls are back
  EXPECT_TRUE(w->ToolsButton()->isEnabled());
}

// Keys go where the platform sends them: to the window that has the focus.
void SystemKey(Qt::Key key) {
  QWindow* focus = QGuiApplication::focusWindow();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, key);
}

TEST_F(MainWindow, ThePanelsFloatInFrontWithoutTakingTheKeys) {
  WriteFile(dir, "b.jpg", Jpeg(1, 300, 200));
  Open({"a.jpg", "c.jpg"});
  QTest::mouseClick(w->RatingsButton(), Qt::LeftButton);
  Key(Qt::Key_E, Qt::ControlModifier);
  ASSERT_TRUE(w->RatingsPanel()->isVisible());
  ASSERT_TRUE(w->ExifPanel()->isVisible());
  EXPECT_TRUE(w->ExifPanel()->TextLabel()->text().contains("(600 x 400)"));
  w->PictureMenu()->popup(QPoint(0, 0));
  EXPECT_TRUE(w->ShowExifAction()->isChecked());
  EXPECT_TRUE(w->ShowRatingsAction()->isChecked());
  w->PictureMenu()->close();
  // A press on each panel, a double press on one: the main window keeps the keys.
  for (QWidget* panel : {static_cast<QWidget*>(w->RatingsPanel()), static_cast<QWidget*>(w->ExifPanel())})
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() - 3, panel->height() - 3));
  QTest::mouseClick(w->RatingsPanel(), Qt::LeftButton, {}, QPoint(w->RatingsPanel()->width() - 3, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 2000));
  SystemKey(Qt::Key_Right);
  ASSERT_TRUE(WaitShown());
  EXPECT_EQ(Current(), "b.jpg");
  EXPECT_TRUE(w->ExifPanel()->TextLabel()->text().contains("(300 x 200)"));
  SystemKey(Qt::Key_4);
  EXPECT_EQ(w->Files()->CurrentFile()->LocalRating(), 4);
  EXPECT_EQ(w->RatingsPanel()->CountLabel(5)->text(), "1");  // refreshed with the rating
  EXPECT_EQ(w->RatingsPanel()->CountLabel(1)->text(), "2");
  // Clicking the panel's "Total" and rows filters the window's pictures.
  QTest::mouseClick(w->RatingsPanel()->RowLabel(5), Qt::LeftButton);
  EXPECT_EQ(w->Files()->DisplayCount(), 1);
  EXPECT_EQ(w->CountLabel()->text(), "1 of 1");
  EXPECT_TRUE(w->FilterButton()->property("filterActive").toBool());  // the filter icon is lit
  QTest::mouseClick(w->RatingsPanel()->RowLabel(0), Qt::LeftButton);
  EXPECT_EQ(w->Files()->DisplayCount(), 3);
  EXPECT_FALSE(w->FilterButton()->property("filterActive").toBool());
  // The picture shown stays, at its place among all of them.
  EXPECT_EQ(Current(), "b.jpg");
  EXPECT_EQ(w->CountLabel()->text(), "2 of 3");

  // The icon, the menu and Ctrl+E hide what they showed.
  QTest::mouseClick(w->ExifButton(), Qt::LeftButton);
  EXPECT_FALSE(w->ExifPanel()->isVisible());
  w->ShowRatingsAction()->trigger();
  EXPECT_FALSE(w->RatingsPanel()->isVisible());
  EXPECT_FALSE(w->ShowRatingsAction()->isChecked());
  Key(Qt::Key_E, Qt::ControlModifier);
  EXPECT_TRUE(w->ExifPanel()->isVisible());
}

// Settings written by one window are read by the next, as at a restart: the place, the
// maximised and full-screen state, and the picture each folder was left at.
TEST_F(MainWindow, TheWindowComesBackAsItWasLeft) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) WriteFile(dir, name, Jpeg());
  const auto start = [&](const QString& path) {
    w = std::make_unique<TTestWindow>(*store, QStringList{path}, ui);
    w->ShowAsLastTime();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(WaitShown());
  };
  const auto restart = [&](const QString& path) {
    ASSERT_TRUE(w->close());
    w.reset();
    start(path);
  };
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect place(screen.left() + 60, screen.top() + 50, 600, 420);

  // A first start: maximised.
  ASSERT_NO_FATAL_FAILURE(start(dir.path()));
  EXPECT_TRUE(w->isMaximized());
  w->showNormal();
  w->setGeometry(place);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->geometry() == place; }, 2000));
  Key(Qt::Key_Right);
  ASSERT_TRUE(WaitShown());
  ASSERT_EQ(Current(), "b.jpg");
  ASSERT_NO_FATAL_FAILURE(restart(dir.path()));
  TAppSettings s = TAppSettings::Read(*store);
  EXPECT_EQ(QRect(s.WindowLeft, s.WindowTop, s.WindowWidth, s.WindowHeight), place);
  EXPECT_FALSE(s.WindowMaximized);
  EXPECT_FALSE(s.WindowFullScreen);
  EXPECT_EQ(s.LastPictureOf(dir.path()), dir.filePath("b.jpg"));
  EXPECT_EQ(w->geometry(), place);
  EXPECT_FALSE(w->isMaximized());
  EXPECT_EQ(Current(), "b.jpg");  // the picture the folder was left at
  EXPECT_EQ(w->CountLabel()->text(), "2 of 3");

  // Maximised, then full screen: F11 leaves full screen to the maximised window.
  w->showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->isMaximized(); }, 2000));
  Key(Qt::Key_F11);
  EXPECT_TRUE(w->isFullScreen());
  Key(Qt::Key_F11);
  EXPECT_FALSE(w->isFullScreen());
  EXPECT_TRUE(w->isMaximized());
  // Closed in full screen: back in full screen, and F11 then gives the maximised window,
  // whose normal place is still the one of before.
  Key(Qt::Key_F11);
  ASSERT_TRUE(w->isFullScreen());
  ASSERT_NO_FATAL_FAILURE(restart(dir.path()));
  s = TAppSettings::Read(*store);
  EXPECT_TRUE(s.WindowFullScreen);
  EXPECT_TRUE(s.WindowMaximized);
  EXPECT_EQ(QRect(s.WindowLeft, s.WindowTop, s.WindowWidth, s.WindowHeight), place);
  EXPECT_TRUE(w->isFullScreen());
  EXPECT_TRUE(w->ToolbarsVisible());
  Key(Qt::Key_F11);
  EXPECT_TRUE(w->isMaximized());
  w->showNormal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->geometry() == place; }, 2000));

  // A picture named on the command line wins over the one remembered.
  ASSERT_NO_FATAL_FAILURE(restart(dir.filePath("c.jpg")));
  EXPECT_EQ(Current(), "c.jpg");
  // A place on a screen that is gone lands on the primary one; a remembered picture that
  // is gone leaves the folder's first.
  ASSERT_TRUE(w->close());
  w.reset();
  const QString key = QString::fromLatin1(VelkoraKey);
  store->WriteInteger(key, "WindowLeft", screen.right() + 3000);
  store->WriteInteger(key, "WindowMaximized", 0);
  store->WriteInteger(key, "WindowFullScreen", 0);
  ASSERT_TRUE(QFile::remove(dir.filePath("c.jpg")));
  ASSERT_NO_FATAL_FAILURE(start(dir.path()));
  EXPECT_TRUE(screen.contains(w->geometry())) << w->geometry().x();
  EXPECT_EQ(w->geometry().size(), place.size());
  EXPECT_EQ(Current(), "a.jpg");
}

TEST_F(MainWindow, APictureWithALocationOpensItOnTheMapServiceChosen) {
  // 48°51'30.24" N, 2°17'40.2" E
  const QByteArray tiff = TTiffBuilder()
                              .Ascii(TTiffBuilder::GpsIfd, 0x0001, "N")
                              .Rationals(TTiffBuilder::GpsIfd, 0x0002, {{48, 1}, {51, 1}, {3024, 100}})
                              .Ascii(TTiffBuilder::GpsIfd, 0x0003, "E")
                              .Rationals(TTiffBuilder::GpsIfd, 0x0004, {{2, 1}, {17, 1}, {4020, 100}})
                              .Build();
  WriteFile(dir, "located.jpg", WithExif(EncodeJpeg(GradientPattern(600, 400)), tiff));
  WriteFile(dir, "nowhere.jpg", Jpeg());
  Open({});
  ASSERT_TRUE(WaitShown());
  TUrlCatcher browser("https");
  Key(Qt::Key_E, Qt::ControlModifier);
  EXPECT_TRUE(w->ExifPanel()->LocationButton()->isVisible());
  w->ExifPanel()->LocationMenu()->actions()[2]->trigger();
  ASSERT_EQ(browser.Urls.size(), 1);
  EXPECT_EQ(browser.Urls[0].toString(),
            "https://www.openstreetmap.org/?mlat=48.858400&mlon=2.294500#map=17/48.858400/2.294500");
  Key(Qt::Key_Right);
  ASSERT_TRUE(WaitShown());
  EXPECT_FALSE(w->ExifPanel()->LocationButton()->isVisible());
  w->ShowLocationOnMap(msGoogleMaps);
  EXPECT_EQ(browser.Urls.size(), 1);  // no location, nothing opened
}

TEST_F(MainWindow, TheToolsWindowOpensTheWizardToCleanOrToCopyTheBest) {
  Open({"a.jpg", "b.jpg"});
  QTest::mouseClick(w->ToolsButton(), Qt::LeftButton);
  ASSERT_TRUE(w->ToolsWindow()->isVisible());
  EXPECT_TRUE(w->ToolsButton()->isChecked());
  EXPECT_EQ(w->ToolsWindow()->frameGeometry().bottom() + 1, w->BottomToolbar()->mapToGlobal(QPoint(0, 0)).y());
  QTest::mouseClick(w->ToolsButton(), Qt::LeftButton);
  EXPECT_FALSE(w->ToolsWindow()->isVisible());
  EXPECT_FALSE(w->ToolsButton()->isChecked());

  const struct {
    QPushButton* (TfrmTools::*button)() const;
    TRateOperation operation;
    TRateCondition condition;
    const char* title;
    const char* info;
    bool folder;
  } cases[] = {
      {&TfrmTools::btClean, roClean, cdSmallerEqual, "Clean", "Select which photos should be deleted:", false},
      {&TfrmTools::btCopyToFolder, roCopy, cdLargerEqual, "Copy to folder",
       "Select the minimum values for photos to be moved to the new folder:", true},
  };
  for (const auto& c : cases) {
    QTest::mouseClick(w->ToolsButton(), Qt::LeftButton);
    bool seen = false;
    QTimer::singleShot(0, w.get(), [&] {
      TfrmRateFilter* wizard = w->RateFilter();
      seen = wizard->isVisible();
      EXPECT_FALSE(w->ToolsWindow()->isVisible());
      EXPECT_FALSE(w->ToolsButton()->isChecked());
      EXPECT_EQ(wizard->Operation, c.operation);
      EXPECT_EQ(wizard->Condition, c.condition);
      EXPECT_EQ(wizard->windowTitle(), c.title);
      EXPECT_EQ(wizard->lbInfo()->text(), c.info);
      if (c.folder) {
        EXPECT_EQ(wizard->edFolder()->text(), dir.path() + "/Best");
      }
      wizard->reject();
    });
    QTest::mouseClick((w->ToolsWindow()->*c.button)(), Qt::LeftButton);
    EXPECT_TRUE(seen) << c.title;
  }
  // With a folder open there is no catalog to write the stars into.
  QTest::mouseClick(w->ToolsButton(), Qt::LeftButton);
  QTest::mouseClick(w->ToolsWindow()->btStarsToCatalog(), Qt::LeftButton);
  EXPECT_FALSE(w->ToolsWindow()->isVisible());
  EXPECT_EQ(ui.Last().Text, "No Lightroom catalog loaded. Do you want to select one?");
}

TEST_F(MainWindow, TheFilterIconAppliesTheWizardsCriteriaAndItsResetRemovesThem) {
  Open({"a.jpg", "b.jpg", "c.jpg"});
  Key(Qt::Key_3);
  QTest::mouseClick(w->RatingsButton(), Qt::LeftButton);
  QTest::mouseClick(w->RatingsPanel()->RowLabel(4), Qt::LeftButton);  // the panel's own filter
  ASSERT_EQ(w->Files()->DisplayCount(), 1);
  QTimer::singleShot(0, w.get(), [&] {
    TfrmRateFilter* wizard = w->RateFilter();
    EXPECT_EQ(wizard->lbInfo()->text(), "Select which photos to display:");
    EXPECT_EQ(wizard->lbCount()->text(), "3");
    wizard->ckStar()->setChecked(true);
    wizard->seStar()->setValue(0);
    wizard->btNext()->click();  // "Apply"
  });
  QTest::mouseClick(w->FilterButton(), Qt::LeftButton);
  EXPECT_EQ(w->Files()->DisplayCount(), 3);  // at least 0 stars
  EXPECT_TRUE(w->FilterValues().bStar);
  EXPECT_EQ(w->RatingsPanel()->RowLabel(4)->styleSheet(), "color: grey;");  // highlight reset

  QTimer::singleShot(0, w.get(), [&] {
    EXPECT_TRUE(w->RateFilter()->ckStar()->isChecked());  // the stored criteria come back
    w->RateFilter()->seStar()->setValue(3);
    w->RateFilter()->btNext()->click();
  });
  QTest::mouseClick(w->FilterButton(), Qt::LeftButton);
  EXPECT_EQ(w->Files()->DisplayCount(), 1);
  QTimer::singleShot(0, w.get(), [&] { w->RateFilter()->btReset()->click(); });
  QTest::mouseClick(w->FilterButton(), Qt::LeftButton);
  EXPECT_EQ(w->Files()->DisplayCount(), 3);
  EXPECT_FALSE(w->FilterValues().bStar);
}

TEST_F(MainWindow, TheOverlayIsCentredAgainAfterAResize) {
  Open({"a.jpg"});
  Key(Qt::Key_3);
  ASSERT_TRUE(w->Overlay()->isVisible());
  w->resize(700, 400);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->width() == 700 && w->height() == 400; }, 2000));
  const QRect outer = w->frameGeometry();
  const QPoint expected(outer.x() + (outer.width() - w->Overlay()->width()) / 2,
                        outer.y() + (outer.height() - w->Overlay()->height()) / 2);
  EXPECT_EQ(w->Overlay()->pos(), expected);
}

TEST_F(MainWindow, AFilterThatLeavesNothingToShowEmptiesTheWindow) {
  store->WriteBool(QString::fromLatin1(VelkoraKey), "UseLoadCache", false);
  Open({"a.jpg", "b.jpg"});
  TVelkFileList* files = w->Files();
  // No rating service is set up: only the votes given here pass.
  TFilterVals voted;
  voted.bVotes = true;
  voted.iVotes = 1;
  const auto expectEmpty = [&](const char* step) {
    EXPECT_EQ(files->DisplayCount(), 0) << step;
    EXPECT_TRUE(w->InfoLabel()->isVisible()) << step;
    EXPECT_TRUE(w->InfoLabel()->text().contains("No files to display")) << step;
    EXPECT_FALSE(w->View()->HasBitmap()) << step;
    EXPECT_FALSE(w->CountLabel()->isVisible()) << step;
  };
  const auto showVotedFirst = [&] {
    files->ResetFilter();
    files->CurrentFile()->SetCounters(0, 0, 1, 1);
    files->ApplyFilter(voted);
    ASSERT_EQ(files->DisplayCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->View()->HasBitmap() && w->CountLabel()->isVisible(); }, 20000))
        << w->View()->HasBitmap() << w->CountLabel()->isVisible() << files->CurrentFile()->FileTitle().toStdString();
  };

  // Sorted again once the votes went.
  showVotedFirst();
  files->CurrentFile()->SetCounters(0, 0, 0, 0);
  files->Sort();
  expectEmpty("sort");

  // Refilled, by a reload or from another folder: the new items have no votes.
  showVotedFirst();
  w->ReloadFolder();
  expectEmpty("reload");
  QTemporaryDir other;
  WriteFile(other, "x.jpg", Jpeg());
  WriteFile(other, "y.jpg", Jpeg());
  showVotedFirst();
  w->Opener().OpenPath(other.path());
  expectEmpty("another folder");

  // Filtered while the next picture is on its way: nothing of it is painted afterwards,
  // and the empty window does not look busy.
  files->ResetFilter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->View()->HasBitmap(); }, 20000));
  Key(Qt::Key_Right);
  files->ApplyFilter(voted);
  expectEmpty("filter");
  QTest::qWait(700);  // past the load, the fast preview and the wait indicator
  expectEmpty("filter, later");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindow, TheFolderChooserShowsItsNoteAndTakesShiftEscForCatalogs) {
  Open({"a.jpg"});
  QStringList seen;
  bool noteShown = false, newFolderShown = true;
  // Answers each chooser once it shows: the folder chooser with Shift+Esc, the catalog
  // chooser by cancelling it. A chooser still open at the next look is cancelled.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    if (dialog->property("answered").toBool()) {
      dialog->reject();
      return;
    }
    dialog->setProperty("answered", true);
    seen << dialog->windowTitle();
    if (dialog->windowTitle() != "Select a folder with your pictures") {
      dialog->reject();
      return;
    }
    for (QLabel* label : dialog->findChildren<QLabel*>())
      if (label->text() == "Note: Press Shift+ESC to open Lightroom catalogs" && label->isVisible()) noteShown = true;
    const auto* newFolder = dialog->findChild<QWidget*>("newFolderButton");
    newFolderShown = newFolder && newFolder->isVisible();
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == dialog ? focus : dialog, Qt::Key_Escape, Qt::ShiftModifier);
  });
  answer.start();
  w->BrowseForFolder(false);
  answer.stop();
  EXPECT_EQ(seen, QStringList({"Select a folder with your pictures", "Select a Lightroom catalog"}));
  EXPECT_TRUE(noteShown);
  EXPECT_FALSE(newFolderShown);
  EXPECT_EQ(w->CurrentFolder(), dir.path());  // both cancelled: nothing else changed
}

// The program itself, ended by a signal as a logout or Ctrl+C would: it writes its settings
// as a closed window does, also while the folder chooser is open at the first start.
TEST(Termination, ASignalEndsTheProgramAsClosingItsWindowDoes) {
  const struct {
    int Signal;
    bool WithFolder;
    const char* ReadyLine;  // on standard error once the window is at work
  } cases[] = {
      {SIGTERM, true, "Displaying full image"},
      {SIGINT, false, "BrowseForFolder(False)"},
  };
  for (const auto& c : cases) {
    QTemporaryDir home, pictures;
    if (c.WithFolder) WriteFile(pictures, "a.jpg", Jpeg());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VELKORA_DEBUG", "1");
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
      env.insert(xdg, home.filePath(xdg));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setReadChannel(QProcess::StandardError);
    program.start(VELKORA_EXE, c.WithFolder ? QStringList{pictures.path()} : QStringList{});
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    QByteArray log;
    QElapsedTimer clock;
    clock.start();
    while (!log.contains(c.ReadyLine) && program.state() == QProcess::Running && clock.elapsed() < 30000) {
      program.waitForReadyRead(100);
      log += program.readAllStandardError();
    }
    ASSERT_TRUE(log.contains(c.ReadyLine)) << c.Signal << log.right(2000).toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), c.Signal), 0);
    ASSERT_TRUE(program.waitForFinished(30000)) << c.Signal;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.Signal;
    EXPECT_EQ(program.exitCode(), 0) << c.Signal;

    TSettingsStore written(home.filePath("XDG_CONFIG_HOME/Zemaworks/Velkora.conf"));
    const TAppSettings settings = TAppSettings::Read(written);
    EXPECT_FALSE(settings.FirstRun) << c.Signal;
    EXPECT_EQ(settings.LastFolder, c.WithFolder ? pictures.path() : QString()) << c.Signal;
  }
}

// Every core kept busy by other processes, twice over, for as long as this lives.
class TBusyCores {
public:
  bool Start() {
    for (int i = 0; i < 2 * std::max(1, QThread::idealThreadCount()); ++i) {
      fLoops.push_back(std::make_unique<QProcess>());
      fLoops.back()->start("/bin/sh", {"-c", "while :; do :; done"});
      if (!fLoops.back()->waitForStarted()) return false;
    }
    return true;
  }
  ~TBusyCores() {
    for (auto& loop : fLoops) {
      loop->kill();
      loop->waitForFinished();
    }
  }

private:
  std::vector<std::unique_ptr<QProcess>> fLoops;
};

// The program started many times on a machine whose cores are all busy: each time, once it
// shows its first picture, the rating key pressed on its window is written into the
// picture. The key goes the way a user's does, through the X server. The first picture is
// decoded from the program's first moment, on a thread of its own; when that thread took Qt
// for its main thread the window ignored every key and click, in about one start in six.
TEST(ProgramStart, EveryStartOnABusyMachineTakesTheKeys) {
  const QString exiftool = QStandardPaths::findExecutable("exiftool");
  if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty() ||
      exiftool.isEmpty())
    GTEST_SKIP() << "Xvfb, xdotool and exiftool are needed (scripts/install-deps.sh)";
  TXServer server;
  ASSERT_TRUE(server.Start());
  TBusyCores busy;
  ASSERT_TRUE(busy.Start());
  const QByteArray picture = EncodeJpeg(GradientPattern(1600, 1200));
  constexpr int kStarts = 20;
  for (int start = 1; start <= kStarts; ++start) {
    QTemporaryDir home, pictures;
    const QString path = WriteFile(pictures, "a.jpg", picture);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", server.Display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("VELKORA_DEBUG", "1");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
      env.insert(xdg, home.filePath(xdg));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setReadChannel(QProcess::StandardError);
    program.start(VELKORA_EXE, {pictures.path()});
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    QByteArray log;
    QElapsedTimer clock;
    clock.start();
    while (!log.contains("Displaying full image") && program.state() == QProcess::Running && clock.elapsed() < 60000) {
      program.waitForReadyRead(100);
      log += program.readAllStandardError();
    }
    ASSERT_TRUE(log.contains("Displaying full image")) << "start " << start << ": " << log.right(2000).toStdString();
    const QByteArray window =
        XdoTool(server.Display(), {"search", "--sync", "--onlyvisible", "--pid", QString::number(program.processId())})
            .split('\n')
            .value(0);
    ASSERT_FALSE(window.isEmpty()) << "start " << start;
    XdoTool(server.Display(), {"windowfocus", "--sync", window, "key", "3"});
    // The rating is written by replacing the file: its bytes change.
    clock.restart();
    while (ReadAll(path) == picture && clock.elapsed() < 20000) {
      program.waitForReadyRead(100);
      log += program.readAllStandardError();
    }
    QProcess tag;
    tag.start(exiftool, {"-s3", "-EXIF:Rating", path});
    tag.waitForFinished(30000);
    EXPECT_EQ(tag.readAllStandardOutput().trimmed().toStdString(), "3") << "start " << start << ": the key did not reach the window";
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(30000)) << "start " << start;
    log += program.readAllStandardError();
    EXPECT_FALSE(log.contains("not created in the main() thread")) << "start " << start;
    if (::testing::Test::HasFailure()) break;
  }
}

// What a user reads names the Linux desktop, never Windows: the menus, the options and
// the tools panel. The sort menu offers capture time, and the choice is kept.
TEST_F(MainWindow, LinuxWordsAndTheCaptureTimeSort) {
  Open({"a.jpg", "b.jpg"});
  w->ToggleTools();
  QStringList texts;
  QList<QWidget*> windows{w.get(), w->Options()};
  if (w->ToolsWindow()) windows << w->ToolsWindow();
  for (QWidget* window : windows) {
    for (QMenu* menu : window->findChildren<QMenu*>())
      for (QAction* action : menu->actions()) texts << action->text() << action->toolTip();
    for (QWidget* widget : window->findChildren<QWidget*>()) {
      texts << widget->toolTip();
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
      if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    }
  }
  for (const QString& text : texts)
    for (const char* word : {"Windows", "Explorer", "recycle bin", "Recycle Bin"})
      EXPECT_FALSE(text.contains(word)) << text.toStdString();
  EXPECT_TRUE(texts.contains("Show in file manager"));
  EXPECT_TRUE(texts.contains("Pre-cache thumbnails in this folder"));

  QAction* capture = nullptr;
  for (QAction* action : w->SortMenu()->actions())
    if (action->text() == "Capture Time") capture = action;
  ASSERT_NE(capture, nullptr);
  EXPECT_TRUE(capture->isCheckable());
  capture->trigger();
  EXPECT_EQ(w->Files()->Settings().SortBy, sbCaptureTime);
  EXPECT_TRUE(capture->isChecked());
  w->close();
  EXPECT_EQ(store->ReadInteger(QString::fromLatin1(VelkoraKey), "SortBy", -1), 3);
}

}  // namespace
