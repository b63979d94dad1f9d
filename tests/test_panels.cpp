// The floating ratings and EXIF panels as real widgets, and the map addresses they open.

#include "app/panels/F_Exif.h"
#include "app/panels/F_Ratings.h"
#include "app/panels/F_Share.h"

#include "Common/U_AppSettings.h"
#include "Common/U_MapLinks.h"
#include "collection/U_VelkFileList.h"
#include "platform/U_SettingsStore.h"
#include "support/ScriptedUserInterface.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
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
    TfrmExif fresh(&main, store);
    standard = fresh.size();
    EXPECT_TRUE(fresh.Framed());
  }
  // A size stored by hand is taken for this run only.
  ASSERT_TRUE(store.WriteInteger(key, "ExifInfoWidth", 500));
  ASSERT_TRUE(store.WriteInteger(key, "ExifInfoHeight", 200));
  {
    TfrmExif panel(&main, store);
    EXPECT_EQ(panel.size(), QSize(500, 200));
    panel.Execute();
    panel.move(123, 45);
    panel.SetFramed(false);
    panel.SavePlace(store);
  }
  EXPECT_FALSE(store.ValueExists(key, "ExifInfoWidth"));
  EXPECT_FALSE(store.ValueExists(key, "ExifInfoHeight"));
  EXPECT_EQ(store.ReadInteger(key, "ExifInfoBStyle", -1), 0);
  TfrmExif again(&main, store);
  EXPECT_EQ(again.pos(), QPoint(123, 45));
  EXPECT_EQ(again.size(), standard);
  EXPECT_FALSE(again.Framed());
}

TEST_F(Panels, TheExifPanelsPinOpensTheFourMapServices) {
  QTemporaryDir config;
  TSettingsStore store(config.filePath("Velkora.conf"));
  TfrmExif panel(&main, store);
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
