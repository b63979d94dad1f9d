// The floating ratings and EXIF panels as real widgets, where they and the other floating
// windows are kept, and the map addresses the EXIF panel opens.

#include "app/panels/F_Exif.h"
#include "app/panels/F_Ratings.h"
#include "app/panels/F_Share.h"

#include "Common/U_AppSettings.h"
#include "Common/U_MapLinks.h"
#include "Common/U_ScreenPlace.h"
#include "app/U_WindowPlace.h"
#include "collection/U_VelkFileList.h"
#include "platform/U_SettingsStore.h"
#include "support/ScriptedUserInterface.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <clocale>
#include <gtest/gtest.h>

namespace {

TEST(MapAddress, SixDecimalsAndAPointWhateverTheLocale) {
  TAppSettings settings;
  const struct {
    E_MapService service;
    const char* address;
  } cases[] = {
      {msGoogleMaps, "https://www.google.com/maps?q=48.858400,2.294500"},
      {msBingMaps, "https://www.bing.com/maps/default.aspx?q=48.858400,2.294500"},
      {msOpenStreetMap, "https://www.openstreetmap.org/?mlat=48.858400&mlon=2.294500#map=17/48.858400/2.294500"},
      {msDuckDuckGo, "https://duckduckgo.com/?q=48.858400,2.294500&iaxm=maps"},
  };
  // A locale with a decimal comma, in Qt and, where the system has one, in the C library.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const std::string cBefore = std::setlocale(LC_ALL, nullptr);
  for (const char* comma : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_ALL, comma)) break;
  for (const auto& c : cases) EXPECT_EQ(MapAddress(c.service, 48.8584, 2.2945, settings), c.address);
  std::setlocale(LC_ALL, cBefore.c_str());
  QLocale::setDefault(before);

  // South and west are negative; a host set with a closing slash gets no second one.
  settings.OpenStreetMapUrl = "http://127.0.0.1:8080/";
  EXPECT_EQ(MapAddress(msOpenStreetMap, -33.8568, -151.2153, settings),
            "http://127.0.0.1:8080/?mlat=-33.856800&mlon=-151.215300#map=17/-33.856800/-151.215300");
  // On the equator or the prime meridian nothing is recorded: no address.
  EXPECT_EQ(MapAddress(msGoogleMaps, 0, 2.2945, settings), "");
  EXPECT_EQ(MapAddress(msGoogleMaps, 48.8584, 0, settings), "");
}

class Panels : public ::testing::Test {
 protected:
  QWidget main;
  QWidget* bottomBar = new QWidget(&main);
  TScriptedUserInterface ui;
  TVelkFileList files;

  void SetUp() override {
    main.resize(800, 600);
    bottomBar->setGeometry(0, 551, 800, 49);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  }

  void AddPictures(const std::vector<int>& ratings) {
    for (size_t i = 0; i < ratings.size(); ++i) {
      TVelkFileItem* item = files.Add();
      item->SetFilename(QString("/photos/p%1.jpg").arg(i));
      item->SetLocalRating(ratings[i]);
    }
    files.Init("/photos");
  }

  static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5)); }
};

TEST_F(Panels, RatingsCountTheWholeCollectionAndFilterByOneClick) {
  TfrmRatings panel(&main, &files);
  panel.Execute(bottomBar);
  // Empty: 0 everywhere, the percentages too.
  for (int row = 0; row < 7; ++row) EXPECT_EQ(panel.CountLabel(row)->text(), "0");
  for (int row = 1; row < 7; ++row) EXPECT_EQ(panel.PercentLabel(row)->text(), "0");

  panel.hide();
  AddPictures({2, 0, 0, -1, 5, 5, 3});
  panel.Execute(bottomBar);
  const char* counts[7] = {"7", "3", "0", "1", "1", "0", "2"};  // total, none, one … five stars
  const char* percents[7] = {"%", "43", "0", "14", "14", "0", "29"};
  for (int row = 0; row < 7; ++row) {
    EXPECT_EQ(panel.CountLabel(row)->text(), counts[row]) << row;
    EXPECT_EQ(panel.PercentLabel(row)->text(), percents[row]) << row;
  }

  // "None" holds the unrated and the rejected pictures; the total stays the collection's.
  Click(panel.RowLabel(1));
  EXPECT_EQ(files.DisplayCount(), 3);
  EXPECT_EQ(panel.SelectedStarFilter(), 0);
  EXPECT_EQ(panel.RowLabel(1)->styleSheet(), "color: white;");
  EXPECT_EQ(panel.RowLabel(0)->styleSheet(), "color: grey;");
  panel.UpdateRatings();
  EXPECT_EQ(panel.CountLabel(0)->text(), "7");
  Click(panel.RowLabel(6));
  EXPECT_EQ(files.DisplayCount(), 2);
  Click(panel.RowLabel(3));
  EXPECT_EQ(files.DisplayCount(), 1);
  EXPECT_EQ(files.CurrentFile()->LocalRating(), 2);
  Click(panel.RowLabel(0));
  EXPECT_EQ(files.DisplayCount(), 7);
  EXPECT_EQ(panel.SelectedStarFilter(), -1);
  EXPECT_EQ(panel.RowLabel(0)->styleSheet(), "color: white;");
  panel.ResetStars();
  for (int row = 0; row < 7; ++row) EXPECT_EQ(panel.RowLabel(row)->styleSheet(), "color: grey;");
  // Nothing of this took the focus from the main window.
  EXPECT_EQ(QApplication::activeWindow(), &main);
}

TEST_F(Panels, OneOfThreeIsAThird) {
  AddPictures({2, 0, 4});
  TfrmRatings panel(&main, &files);
  panel.Execute(bottomBar);
  EXPECT_EQ(panel.CountLabel(3)->text(), "1");
  EXPECT_EQ(panel.PercentLabel(3)->text(), "33");
}

TEST_F(Panels, TheRatingsPanelFirstSitsJustAboveTheBottomToolbar) {
  TfrmRatings panel(&main, &files);
  panel.Execute(bottomBar);
  EXPECT_EQ(panel.frameGeometry().bottom() + 1, bottomBar->mapToGlobal(QPoint(0, 0)).y() - 1);
  // At the picture area's left edge: half of both windows' frames in, and one pixel.
  const int frames = (main.frameGeometry().width() - main.width()) + (panel.frameGeometry().width() - panel.width());
  EXPECT_EQ(panel.frameGeometry().left(), main.frameGeometry().left() + frames / 2 + 1);
  // Once placed it keeps its place, also across hiding.
  panel.move(panel.pos() + QPoint(40, -30));
  const QPoint moved = panel.pos();
  panel.hide();
  panel.Execute(bottomBar);
  EXPECT_EQ(panel.pos(), moved);
}

TEST_F(Panels, TwoQuickPressesToggleTheFrameKeepingTheClientArea) {
  TfrmRatings panel(&main, &files);
  panel.Execute(bottomBar);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  const QRect client = panel.geometry();
  const QPoint background(panel.width() - 3, panel.height() - 3);
  QTest::mousePress(&panel, Qt::LeftButton, {}, background);
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, background);
  EXPECT_TRUE(panel.Framed());  // one press only moves
  QTest::mousePress(&panel, Qt::LeftButton, {}, background);
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, background);
  EXPECT_FALSE(panel.Framed());
  EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.geometry(), client);
  // Slower presses do not toggle; two quick ones again bring the frame back.
  QTest::mousePress(&panel, Qt::LeftButton, {}, background);
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mousePress(&panel, Qt::LeftButton, {}, background);
  EXPECT_FALSE(panel.Framed());
  QTest::mousePress(&panel, Qt::LeftButton, {}, background);
  EXPECT_TRUE(panel.Framed());
  EXPECT_EQ(panel.geometry(), client);
  EXPECT_EQ(QApplication::activeWindow(), &main);
}

TEST_F(Panels, TheExifPanelKeepsItsPlaceAndFrameButNotItsSize) {
  QTemporaryDir config;
  TSettingsStore store(config.filePath("Velkora.conf"));
  const QString key = QString::fromLatin1(VelkoraKey);
  QSize standard;
  {
    TfrmExif fresh(&main, TAppSettings::Read(store));
    standard = fresh.size();
    EXPECT_TRUE(fresh.Framed());
    // Never shown, it has no place to keep: the stored one (none) stays.
    TAppSettings settings;
    fresh.SavePlace(settings);
    EXPECT_EQ(settings.ExifInfoTop, -1);
    EXPECT_EQ(settings.ExifInfoLeft, -1);
  }
  // A size stored by hand is taken for this run only.
  ASSERT_TRUE(store.WriteInteger(key, "ExifInfoWidth", 500));
  ASSERT_TRUE(store.WriteInteger(key, "ExifInfoHeight", 200));
  TAppSettings settings = TAppSettings::Read(store);
  {
    TfrmExif panel(&main, settings);
    EXPECT_EQ(panel.size(), QSize(500, 200));
    panel.Execute();
    panel.move(123, 45);
    panel.SetFramed(false);
    panel.SavePlace(settings);
  }
  // As the session keeps the settings at close.
  ASSERT_TRUE(settings.Write(store, TSettingsGroup::AtClose));
  ASSERT_TRUE(store.DeleteValues(key, TAppSettings::RemovedAtClose()));
  EXPECT_FALSE(store.ValueExists(key, "ExifInfoWidth"));
  EXPECT_FALSE(store.ValueExists(key, "ExifInfoHeight"));
  EXPECT_EQ(store.ReadInteger(key, "ExifInfoBStyle", -1), 0);
  EXPECT_EQ(store.ReadInteger(key, "ExifInfoTop", -1), 45);
  EXPECT_EQ(store.ReadInteger(key, "ExifInfoLeft", -1), 123);
  TfrmExif again(&main, TAppSettings::Read(store));
  EXPECT_EQ(again.pos(), QPoint(123, 45));
  EXPECT_EQ(again.size(), standard);
  EXPECT_FALSE(again.Framed());
}

// The usual lines are all seen without scrolling: the panel grows with them (up to a
// width, then wraps), and shrinks again for a shorter text.
TEST_F(Panels, TheExifPanelIsAsLargeAsItsLines) {
  TfrmExif panel(&main, TAppSettings());
  panel.Execute();
  const QSize standard = panel.size();
  panel.SetText("<p><b><font size=\"12\">Canon EOS R5, RF24-105mm F4 L IS USM</font></b></p><br>"
                "<p>1/200 s, f/2.8, ISO 400, 57 mm, +0.7 EV</p><p>Mode A, Meter: Pattern, No Flash, Auto WB</p>"
                "<p>31.01.24 13:45:10, 44.8 MP (8192 x 5464), sRGB, S/N 012345</p>");
  auto* scroll = panel.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  EXPECT_GT(panel.height(), standard.height());
  EXPECT_LE(panel.TextLabel()->geometry().bottom(), panel.height());
  // The heading is on one line: the label is no higher than its lines need at this width.
  const int lineHeight = panel.TextLabel()->fontMetrics().height();
  EXPECT_LT(panel.TextLabel()->height(), 12 * lineHeight);
  panel.SetLocationVisible(true);
  EXPECT_GT(panel.LocationButton()->x(), panel.TextLabel()->geometry().right());
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  panel.SetText("<p><b><font size=\"12\">N/A</font></b></p><br><p>0.3 MP (640 x 480)</p>");
  EXPECT_LT(panel.height(), 200);
  // Wholly on the screen.
  EXPECT_TRUE(panel.screen()->availableGeometry().contains(panel.frameGeometry()));
}

TEST_F(Panels, TheRatingsPanelCountsTheRejectedOnARowOfItsOwnAndShowsEveryColumnWhole) {
  AddPictures({-1, -1, 0, 5, 3});
  TfrmRatings panel(&main, &files);
  panel.Execute(bottomBar);
  EXPECT_EQ(panel.RowLabel(7)->text(), "Rejected");
  EXPECT_EQ(panel.CountLabel(7)->text(), "2");
  EXPECT_EQ(panel.PercentLabel(7)->text(), "40");
  EXPECT_EQ(panel.CountLabel(1)->text(), "3");  // "None" holds the unrated and the rejected
  // Every label as wide as its text needs, "100" included.
  panel.PercentLabel(1)->setText("100");
  panel.CountLabel(0)->setText("12345");
  for (int row = 0; row < TfrmRatings::kRows; ++row)
    for (QLabel* l : {panel.RowLabel(row), panel.CountLabel(row), panel.PercentLabel(row)})
      EXPECT_GE(l->width(), l->sizeHint().width()) << row << " " << l->text().toStdString();
  // One click shows the rejected pictures only; the picture shown stays when the filter goes.
  Click(panel.RowLabel(7));
  EXPECT_EQ(files.DisplayCount(), 2);
  EXPECT_EQ(panel.SelectedStarFilter(), TfrmRatings::kRejectedFilter);
  ASSERT_TRUE(files.NextFile());
  const TVelkFileItem* shown = files.CurrentFile();
  EXPECT_EQ(shown->FileTitle(), "p1.jpg");
  Click(panel.RowLabel(0));
  EXPECT_EQ(files.DisplayCount(), 5);
  EXPECT_EQ(files.CurrentFile(), shown);
  Click(panel.RowLabel(6));
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "p3.jpg");
  Click(panel.RowLabel(0));
  EXPECT_EQ(files.CurrentFile()->FileTitle(), "p3.jpg");
}

TEST_F(Panels, TheRatingsPanelSitsClearOfTheFilmstrip) {
  auto* strip = new QWidget(&main);
  strip->setGeometry(0, 451, 800, 100);  // just above the bottom toolbar
  strip->show();
  TfrmRatings panel(&main, &files);
  panel.Execute(bottomBar, strip);
  EXPECT_EQ(panel.frameGeometry().bottom() + 1, strip->mapToGlobal(QPoint(0, 0)).y() - 1);
  // Shown later, the strip lifts a panel that covers it.
  TfrmRatings low(&main, &files);
  strip->hide();
  low.Execute(bottomBar, strip);
  ASSERT_TRUE(low.frameGeometry().intersects(QRect(strip->mapToGlobal(QPoint(0, 0)), strip->size())));
  strip->show();
  low.KeepClearOf(strip);
  EXPECT_FALSE(low.frameGeometry().intersects(QRect(strip->mapToGlobal(QPoint(0, 0)), strip->size())));
}

TEST(ScreenPlace, ARectangleKeptOnTheScreenItIsMostOn) {
  const QRect left(-1920, 0, 1920, 1080), primary(0, 0, 1920, 1050);  // a task bar at the bottom
  const QList<QRect> areas{left, primary};
  const struct {
    const char* what;
    QRect rect, kept;
  } cases[] = {
      {"inside stays", {100, 100, 800, 600}, {100, 100, 800, 600}},
      {"past the right edge", {1700, 100, 400, 300}, {1520, 100, 400, 300}},
      {"below the task bar", {100, 900, 400, 300}, {100, 750, 400, 300}},
      {"above and left", {-50, -20, 400, 300}, {0, 0, 400, 300}},  // more on the primary than on the left one
      {"on the left screen", {-1000, 500, 400, 300}, {-1000, 500, 400, 300}},
      {"mostly on the left screen", {-300, 100, 400, 300}, {-400, 100, 400, 300}},
      {"larger than the screen", {-10, -10, 2500, 1400}, {0, 0, 1920, 1050}},
      {"on a screen that is gone", {4000, 200, 800, 600}, {1120, 200, 800, 600}},
      {"far above a screen that is gone", {300, -5000, 800, 600}, {300, 0, 800, 600}},
  };
  for (const auto& c : cases) EXPECT_EQ(KeepOnArea(c.rect, areas, primary), c.kept) << c.what;
  EXPECT_EQ(AreaOf(QRect(5000, 5000, 10, 10), areas, primary), primary);
  EXPECT_EQ(ClampRectInto(QRect(5, 5, 10, 10), QRect()), QRect(5, 5, 10, 10));  // no area: as it was
}

TEST_F(Panels, APanelNearTheRightEdgeLandsOnTheScreen) {
  const QRect screen = main.screen()->availableGeometry();
  TfrmRatings panel(&main, &files);
  panel.Execute(bottomBar);
  panel.move(screen.right() - 20, screen.bottom() - 10);
  KeepWindowOnScreen(&panel);
  EXPECT_TRUE(screen.contains(panel.frameGeometry())) << panel.frameGeometry().x() << "," << panel.frameGeometry().y();
  EXPECT_EQ(panel.frameGeometry().right(), screen.right());
}

// The floating panels go where the main window goes, and keep their distance from the
// corner they are nearer to when it changes size.
TEST_F(Panels, PanelsFollowTheMainWindow) {
  main.move(50, 40);
  QTest::qWait(20);
  TPanelFollower follower(&main);
  TfrmRatings panel(&main, &files);
  follower.Follow(&panel);
  panel.Execute(bottomBar);
  const QPoint from = panel.pos();
  main.move(main.pos() + QPoint(-30, 20));
  EXPECT_EQ(panel.pos(), from + QPoint(-30, 20));
  // Narrower and lower: the panel near the bottom left stays at the bottom left.
  const QRect before = main.geometry();
  const int fromBottom = before.bottom() - panel.frameGeometry().top();
  main.resize(main.width() - 100, main.height() - 100);
  EXPECT_EQ(main.geometry().bottom() - panel.frameGeometry().top(), fromBottom);
  EXPECT_EQ(panel.pos().x(), from.x() - 30);
}
TEST_F(Panels, TheExifPanelsPinOpensTheFourMapServices) {
  TfrmExif panel(&main, TAppSettings());
  panel.SetText("<p><b><font size=\"12\">IMG_1.JPG</font></b></p><br><p>1/250 s, f/8</p>");
  panel.Execute();
  EXPECT_FALSE(panel.LocationButton()->isVisible());
  panel.SetLocationVisible(true);
  EXPECT_TRUE(panel.LocationButton()->isVisible());
  EXPECT_EQ(panel.LocationButton()->toolTip(), "Open GPS Location");
  // The pin sits at the top right, the text stops short of it.
  EXPECT_GT(panel.LocationButton()->x(), panel.TextLabel()->geometry().right());
  QStringList captions;
  for (QAction* a : panel.LocationMenu()->actions()) captions << a->text();
  EXPECT_EQ(captions, QStringList({"Google Maps", "Bing Maps", "OpenStreetMap", "DuckDuckGo"}));
  std::vector<E_MapService> asked;
  QObject::connect(&panel, &TfrmExif::ShowOnMap, [&](E_MapService s) { asked.push_back(s); });
  panel.LocationMenu()->actions()[2]->trigger();
  EXPECT_EQ(asked, std::vector<E_MapService>{msOpenStreetMap});
  QStringList panelMenu;
  for (QAction* a : panel.PanelMenu()->actions()) panelMenu << a->text();
  EXPECT_EQ(panelMenu, QStringList({"All Metadata...", "", "Close"}));
  EXPECT_EQ(QApplication::activeWindow(), &main);
}

// Each button closes the window first (which releases the main window's Share button) and
// only then asks for its share.
TEST_F(Panels, EachShareButtonClosesTheWindowBeforeItAsks) {
  TfrmShare panel(&main);
  const struct {
    QPushButton* button;
    const char* caption;
    void (TfrmShare::*signal)();
  } cases[] = {
      {panel.btThisImage(), "This Image", &TfrmShare::ThisImageClicked},
      {panel.btWholeFolder(), "Whole Folder", &TfrmShare::WholeFolderClicked},
      {panel.btCustomFilter(), "Custom Filter...", &TfrmShare::CustomFilterClicked},
  };
  QStringList heard;
  QObject::connect(&panel, &TfrmShare::Closed, [&] { heard << "Closed"; });
  for (const auto& c : cases)
    QObject::connect(&panel, c.signal, [&, caption = c.caption] {
      heard << QString(caption) + (panel.isVisible() ? " while shown" : "");
    });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.button->text(), c.caption);
    heard.clear();
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    Click(c.button);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(heard, QStringList({"Closed", c.caption}));
  }
}

}  // namespace
