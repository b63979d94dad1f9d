// The update check: version comparison and the control file's forms, the check's
// interval and version-change rules against the reference server's update folder, the
// publisher's control-file writer, the update window and the main window's check.

#include "Common/U_AppInfo.h"
#include "Common/U_AppSettings.h"
#include "Common/U_DateTime.h"
#include "app/F_Main.h"
#include "support/TestWindow.h"
#include "app/dialogs/F_Update.h"
#include "online/C_NetUpdater.h"
#include "platform/U_SettingsStore.h"
#include "support/ImageFiles.h"
#include "support/LocalRatingServer.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"
#include "support/UrlCatcher.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The settings key under which the tests write and read the check record. Updater gives the
// updater the same key with a trailing backslash.
const QString kKey = QStringLiteral("Software\\Zemaworks\\Velkora");

TEST(UpdateVersions, ComparesNumberByNumber) {
  const struct {
    const char* A;
    const char* B;
    int Sign;
  } rows[] = {
      {"2.0", "10.0", -1},     {"1.2", "1.2.0", 0},        {"1.2.1", "1.2", 1},
      {"1.10", "1.9", 1},      {"1.4.0.2", "1.4.0.2", 0},  {"1.4.0.3 beta", "1.4.0.2", 1},
      {"1.4 rc 9", "1.4", 0},  {"v1-5", "1.5", 0},         {"", "0.0", 0},
      {"", "0.0.1", -1},       {"1.0.0.0", "", 1},         {"1.2\t3", "1.23", 0},
      {"99999999999999999999.1", "0.1", 0},  // an unreadable number counts 0
  };
  for (const auto& r : rows) {
    const int result = CompareVersions(QString::fromLatin1(r.A), QString::fromLatin1(r.B));
    // Reduces any result to its sign, so only the direction is compared. For example, -7 becomes
    // -1.
    EXPECT_EQ((result > 0) - (result < 0), r.Sign) << r.A << " vs " << r.B;
  }
}

TEST(UpdateControlFile, ReadsBothFormsFromTheFirstNonEmptyLine) {
  const struct {
    QByteArray Text;
    QString Version;
    bool HasDate;
    QDateTime Date;
  } rows[] = {
      {"1.4.0.2\t2021/03/04 05:06:07\n", "1.4.0.2", true, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7))},
      {"\r\n   \r\n  1.4.0.2\t2021/03/04 05:06:07  \r\n0.1\n", "1.4.0.2", true,
       QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7))},
      {"01040002=x\n", "1.4.0.2", true, QDateTime()},
      {" 0A0B0C05 = whatever\n", "10.11.3.5", true, QDateTime()},
      {"1.4.0.2\n", "1.4.0.2", false, QDateTime()},
      {"1.4.0.2\t2021/02/30 05:06:07\n", "1.4.0.2", true, QDateTime()},  // no such day
      {"1.4.0.2\tsoon\n", "1.4.0.2", true, QDateTime()},
      {"", "", false, QDateTime()},
      {"  \n\t\n\r\n", "", false, QDateTime()},
      {"zz=1\n", "", true, QDateTime()},  // not a hexadecimal number
  };
  for (const auto& r : rows) {
    const TControlFile control = ParseControlFile(r.Text);
    EXPECT_EQ(control.Version, r.Version) << r.Text.toStdString();
    EXPECT_EQ(control.HasDate, r.HasDate) << r.Text.toStdString();
    EXPECT_EQ(control.Date, r.Date) << r.Text.toStdString();
  }
}

// Only anchors with id download count, and the last one wins. Attribute names and values are
// matched regardless of case, quoted or bare. &amp; is decoded, relative links are resolved
// against base, and file: and javascript: links give an empty result.
TEST(UpdatePage, FindsTheLastDownloadLinkAsAWebAddress) {
  const QString base = QStringLiteral("http://example.org/update/velkora_update_info.php");
  const struct {
    const char* Html;
    const char* Link;
  } rows[] = {
      {R"(<a href="https://example.org/get" id="download">Get</a>)", "https://example.org/get"},
      {R"(<A ID = 'Download' HREF='/files/v2.html?from=Updater&amp;x=1'>)",
       "http://example.org/files/v2.html?from=Updater&x=1"},
      {R"(<a id=download href=v2.html>)", "http://example.org/update/v2.html"},
      {R"(<a id="download" href="/one">1</a> <a href="/other">o</a> <a href="/two" id="download">2</a>)",
       "http://example.org/two"},
      {R"(<a href="/plain">no id</a>)", ""},
      {R"(<a href="file:///usr/bin/xterm" id="download">)", ""},
      {R"x(<a href="javascript:run()" id="download">)x", ""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(FindDownloadLink(QByteArray(r.Html), base), QString::fromLatin1(r.Link)) << r.Html;
}

// --- the check against the server

struct TEvents {
  // Report holds whether a newer version was found, and Failure holds the reason and code. Done is
  // true once either callback has fired.
  std::optional<bool> Report;
  std::optional<std::pair<QString, int>> Failure;
  bool Done() const { return Report || Failure; }
};

class UpdateCheck : public ::testing::Test {
protected:
  QTemporaryDir config;
  // The folder the local server serves under /update, where Publish writes the control file.
  QTemporaryDir site;
  TLocalRatingServer server;
  std::unique_ptr<TSettingsStore> store;
  TScriptedUserInterface ui;
  TEvents events;

  void SetUp() override {
    // Every test needs the local server, with its update folder set before any check.
    ASSERT_TRUE(server.Running()) << server.Error().toStdString();
    ASSERT_TRUE(server.SetUpdateFolder(site.path()));
    store = std::make_unique<TSettingsStore>(config.filePath("Velkora.conf"));
  }

  void Publish(const QByteArray& control) { WriteFile(site, "velkora.php", control); }

  std::unique_ptr<TNetUpdater> Updater(bool handlers = true) {
    auto updater = std::make_unique<TNetUpdater>(*store, ui);
    updater->ControlFile = QStringLiteral("velkora.php");
    updater->SaveKey = kKey + QLatin1Char('\\');
    updater->DaysBetweenCheck = 1;
    updater->WebBaseForUpdateFiles = server.BaseUrl() + QStringLiteral("/update");
    updater->SetCurrentVersion(QStringLiteral("1.2.0.0"));
    updater->StartDelayMs = 20;
    if (handlers) {
      // The updater must offer canUpdate as true. Leaving it true lets the check go on with no
      // question.
      updater->OnUpdateCheckRequest = [](bool& canUpdate) { EXPECT_TRUE(canUpdate); };
      updater->OnUpdateCheckReport = [this](bool available) { events.Report = available; };
      updater->OnUpdateCheckFailure = [this](const QString& reason, int code) { events.Failure = {reason, code}; };
    }
    return updater;
  }

  // Runs one check to its end.
  void Run(TNetUpdater& updater, bool force = false) {
    // After starting the check, waits up to 15 s for Checking() to turn false. The ASSERT only
    // returns from Run, and the caller's test continues.
    updater.CheckUpdate(force);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updater.Checking(); }, 15000));
  }

  int ControlRequests() const {
    // Counts the server's logged requests for the control file, so a test can compare the counts
    // before and after a check.
    return int(server.Requests().filter(QStringLiteral("/update/velkora.php")).size());
  }

  void Record(double hoursAgo, const QString& version) {
    // Writes a record as if the last check ran hoursAgo hours ago; a negative value puts it in the
    // future. For example, 25 hours gives now minus 90000 seconds.
    const QDateTime then = QDateTime::currentDateTime().addSecs(qint64(-hoursAgo * 3600));
    ASSERT_TRUE(TUpdateCheckRecord::Write(*store, kKey, DateTimeToDays(then.date(), then.time()), version));
  }
};

TEST_F(UpdateCheck, FirstLaunchChecksAfterTheDefaultPause) {
  Publish("1.4.0.2\t2021/03/04 05:06:07\n");
  auto updater = Updater();
  // A freshly built updater supplies the program's default pause, which must last at least 1.5 s.
  updater->StartDelayMs = TNetUpdater(*store, ui).StartDelayMs;  // the program's own pause
  QElapsedTimer clock;
  clock.start();
  updater->CheckUpdate(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.Done(); }, 15000));
  EXPECT_GE(clock.elapsed(), 1500);
  ASSERT_TRUE(events.Report);
  EXPECT_TRUE(*events.Report);
  EXPECT_TRUE(updater->UpdateAvailable());
  EXPECT_EQ(updater->AvailableWebVersion(), "1.4.0.2");
  EXPECT_EQ(updater->WebUpdateDate(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));
  // The check is recorded with the running version.
  const TUpdateCheckRecord record = TUpdateCheckRecord::Read(*store, kKey);
  EXPECT_TRUE(record.Present);
  EXPECT_EQ(record.LastVersion, "1.2.0.0");
  const QDateTime now = QDateTime::currentDateTime();
  // The tolerance is one minute expressed in days (1/1440).
  EXPECT_NEAR(record.LastCheck, DateTimeToDays(now.date(), now.time()), 1.0 / 24 / 60);
}

TEST_F(UpdateCheck, IntervalAndVersionChangeRules) {
  Publish("01040002=x\n");
  const struct {
    const char* Name;
    std::optional<double> HoursAgo;  // none: never checked
    const char* LastVersion;
    bool FirstLaunch;
    bool IfVersionChange;
    bool Force;
    bool Asks;
  } rows[] = {
      {"never checked", std::nullopt, "", true, true, false, true},
      {"never checked, first launch off", std::nullopt, "", false, true, false, false},
      {"10 hours, same version", 10, "1.2.0.0", true, true, false, false},
      {"10 hours, updated since", 10, "1.1.0.0", true, true, false, true},
      {"10 hours, updated, rule off", 10, "1.1.0.0", true, false, false, false},
      {"10 hours, forced", 10, "1.2.0.0", true, true, true, true},
      {"25 hours, same version", 25, "1.2.0.0", true, true, false, true},
      {"clock set back 2 days", -49, "1.2.0.0", true, true, false, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Name);
    // Each row starts with no record.
    store->DeleteKey(kKey);
    if (r.HoursAgo) Record(*r.HoursAgo, QString::fromLatin1(r.LastVersion));
    const TUpdateCheckRecord before = TUpdateCheckRecord::Read(*store, kKey);
    events = {};
    auto updater = Updater();
    updater->CheckOnFirstLaunch = r.FirstLaunch;
    updater->CheckIfVersionChange = r.IfVersionChange;
    const int requests = ControlRequests();
    Run(*updater, r.Force);
    const TUpdateCheckRecord after = TUpdateCheckRecord::Read(*store, kKey);
    if (r.Asks) {
      ASSERT_TRUE(events.Report);
      EXPECT_TRUE(*events.Report);
      EXPECT_EQ(updater->AvailableWebVersion(), "1.4.0.2");
      EXPECT_FALSE(updater->WebUpdateDate().isValid());
      // A check that asks makes exactly one control-file request and rewrites the record with the
      // running version and the current time.
      EXPECT_TRUE(QTest::qWaitFor([&] { return ControlRequests() == requests + 1; }, 2000));
      EXPECT_EQ(after.LastVersion, "1.2.0.0");
      const QDateTime now = QDateTime::currentDateTime();
      EXPECT_NEAR(after.LastCheck, DateTimeToDays(now.date(), now.time()), 1.0 / 24 / 60);
    } else {
      EXPECT_FALSE(events.Done());
      // Gives a late request time to arrive before the count is compared.
      QTest::qWait(50);
      EXPECT_EQ(ControlRequests(), requests);
      EXPECT_EQ(after.Present, before.Present);
      // A skipped check must leave the record exactly as it was.
      EXPECT_EQ(after.LastCheck, before.LastCheck);
    }
  }
}

TEST_F(UpdateCheck, EmptyControlFileFailsAndIsTriedAgainNextStart) {
  // Both an empty body and one with only whitespace fail with code 100. No record is kept, so the
  // next start asks again.
  for (const QByteArray& empty : {QByteArray(), QByteArray("  \r\n\t\n\n")}) {
    Publish(empty);
    events = {};
    auto updater = Updater();
    Run(*updater);
    ASSERT_TRUE(events.Failure);
    EXPECT_EQ(events.Failure->first, "Tx error: Irrelevant update data");
    EXPECT_EQ(events.Failure->second, 100);
    EXPECT_FALSE(TUpdateCheckRecord::Read(*store, kKey).Present);
  }
  // The next start asks again, and succeeds once the server has a version.
  Publish("1.2.0.0\n");
  events = {};
  const int requests = ControlRequests();
  auto next = Updater();
  Run(*next);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ControlRequests() == requests + 1; }, 2000));
  ASSERT_TRUE(events.Report);
  EXPECT_FALSE(*events.Report);  // the same version: nothing new
  EXPECT_TRUE(TUpdateCheckRecord::Read(*store, kKey).Present);
}

TEST_F(UpdateCheck, ServerFailuresAreReportedAndNotRecorded) {
  // No control file: the status line and code.
  auto updater = Updater();
  // No control file has been published, so the server answers 404 and the failure carries its
  // status line.
  Run(*updater);
  ASSERT_TRUE(events.Failure);
  EXPECT_EQ(events.Failure->second, 404);
  EXPECT_TRUE(events.Failure->first.startsWith("HTTP/1.1 404")) << events.Failure->first.toStdString();

  // Nobody listening: code 0 with the reason.
  TClosedLocalPort closed;
  events = {};
  updater->WebBaseForUpdateFiles = QStringLiteral("127.0.0.1:%1/update/").arg(closed.Port());  // no scheme
  Run(*updater);
  EXPECT_EQ(updater->ControlFileUrl(), QStringLiteral("http://127.0.0.1:%1/update/velkora.php").arg(closed.Port()));
  ASSERT_TRUE(events.Failure);
  EXPECT_EQ(events.Failure->second, 0);
  EXPECT_FALSE(events.Failure->first.isEmpty());
  EXPECT_FALSE(TUpdateCheckRecord::Read(*store, kKey).Present);
}

TEST_F(UpdateCheck, BuiltInDialogsAskReportAndFail) {
  TUrlCatcher browser(QStringLiteral("http"));
  Publish("1.4.0.2\n");
  auto updater = Updater(false);
  updater->DownloadPage = server.BaseUrl() + QStringLiteral("/download");

  // Declining the question makes no request.
  ui.QueueMessageResult(TMsgResult::No);
  const int requests = ControlRequests();
  Run(*updater);
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_EQ(ui.Last().Text, updater->UpdateConfirmation);
  EXPECT_EQ(ui.Last().Caption, "Velkora");
  QTest::qWait(50);
  EXPECT_EQ(ControlRequests(), requests);

  // Yes, then Yes to the download page.
  ui.Clear();
  // The first Yes answers the question, and the second accepts opening DownloadPage, which the
  // catcher receives instead of a browser.
  ui.QueueMessageResult(TMsgResult::Yes);
  ui.QueueMessageResult(TMsgResult::Yes);
  Run(*updater);
  ASSERT_EQ(ui.Count(), 2);
  EXPECT_EQ(ui.Shown()[1].Text, "An updated version is available on Internet.\nDo you want to open the download page ?");
  ASSERT_EQ(browser.Urls.size(), 1);
  EXPECT_EQ(browser.Urls[0].toString(), updater->DownloadPage);

  // The same version: the question only, no report.
  Publish("1.2\n");
  ui.Clear();
  ui.QueueMessageResult(TMsgResult::Yes);
  Run(*updater, true);
  EXPECT_EQ(ui.Count(), 1);
  EXPECT_FALSE(updater->UpdateAvailable());

  // A failure names its code and reason.
  Publish("");
  ui.Clear();
  ui.QueueMessageResult(TMsgResult::Yes);
  Run(*updater, true);
  ASSERT_EQ(ui.Count(), 2);
  // The failure message shows the code, then " : ", then the reason.
  EXPECT_EQ(ui.Last().Text, "Unable to reach the Internet update site.\n100 : Tx error: Irrelevant update data");
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Error);
}

TEST_F(UpdateCheck, NothingWithoutAnAddressAndOneCheckAtATime) {
  Publish("1.4.0.2\n");
  auto updater = Updater();
  // With no base address, even a forced check never starts.
  updater->WebBaseForUpdateFiles.clear();
  updater->CheckUpdate(true);
  EXPECT_FALSE(updater->Checking());

  updater = Updater();
  updater->StartDelayMs = 200;
  updater->CheckUpdate(false);
  // Arrives during the 200 ms pause of the first call. The extra 100 ms wait confirms that it
  // added no second request.
  updater->CheckUpdate(true);  // ignored: one runs
  ASSERT_TRUE(QTest::qWaitFor([&] { return !updater->Checking(); }, 15000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ControlRequests() == 1; }, 2000));
  QTest::qWait(100);
  EXPECT_EQ(ControlRequests(), 1);
}

TEST_F(UpdateCheck, DestroyingDuringThePauseEndsAtOnce) {
  Publish("1.4.0.2\n");
  auto updater = Updater();
  // A one-minute pause. Destroying the updater must not wait for it to end, and must neither fire
  // a callback nor send a request.
  updater->StartDelayMs = 60000;
  updater->CheckUpdate(false);
  QElapsedTimer clock;
  clock.start();
  updater.reset();
  EXPECT_LT(clock.elapsed(), 5000);  // not the minute of the pause
  EXPECT_FALSE(events.Done());
  EXPECT_EQ(ControlRequests(), 0);
}

// --- the publisher's control file

TEST(UpdateControlFileWriter, PutsANewerVersionOnTopOnly) {
  QTemporaryDir folder;
  QTemporaryDir config;
  TSettingsStore store(config.filePath("Velkora.conf"));
  TScriptedUserInterface ui;
  TNetUpdater updater(store, ui);
  // The name holds a folder, so WriteUpdateFile has to create update/ under the given folder.
  updater.ControlFile = QStringLiteral("update/velkora.php");
  const QString path = folder.filePath("update/velkora.php");

  updater.SetCurrentVersion(QStringLiteral("1.4.0.2"));
  ASSERT_TRUE(updater.WriteUpdateFile(folder.path()));  // the folder chain is made
  TControlFile written = ParseControlFile(ReadAll(path));
  EXPECT_EQ(written.Version, "1.4.0.2");
  // The written date is the time of writing, within 5 seconds.
  EXPECT_LE(std::abs(written.Date.secsTo(QDateTime::currentDateTime())), 5);

  updater.SetCurrentVersion(QStringLiteral("1.4"));  // older: the file stays
  const QByteArray before = ReadAll(path);
  // A version that is lower or equal still returns true. It leaves the file byte for byte
  // unchanged and shows one message through ui.
  EXPECT_TRUE(updater.WriteUpdateFile(folder.path()));
  EXPECT_EQ(ReadAll(path), before);
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_EQ(ui.Last().Text,
            "Current version (1.4) is lower or equal to the latest version stored in the update file (1.4.0.2) - "
            "Update file not modified");

  updater.SetCurrentVersion(QStringLiteral("1.10"));
  EXPECT_TRUE(updater.WriteUpdateFile(folder.path()));
  const QList<QByteArray> lines = ReadAll(path).split('\n');
  ASSERT_GE(lines.size(), 2);
  // A newer version goes on a new first line, with the older line kept below it, so the parser,
  // which reads only the first line, sees 1.10.
  EXPECT_TRUE(lines[0].startsWith("1.10\t"));
  EXPECT_TRUE(lines[1].startsWith("1.4.0.2\t"));
  EXPECT_EQ(ParseControlFile(ReadAll(path)).Version, "1.10");

  // A folder that cannot be written is reported.
  WriteFile(folder, "blocked", "a file where the folder should be");
  updater.SetCurrentVersion(QStringLiteral("2.0"));
  EXPECT_FALSE(updater.WriteUpdateFile(folder.filePath("blocked")));
}

// --- the update window

QByteArray Png() {
  // An 8×6 red picture, encoded as PNG bytes so the server can serve it and the size can be
  // checked after loading.
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The test page has a relative picture, a relative link, a file: link and the download anchor.
const QByteArray kInfoPage = R"(<html><body><h1>Velkora 1.4</h1><img src="shot.png">
<p>Faster paging. <a href="notes.html">Notes</a> <a href="file:///etc/passwd">local</a></p>
<p><a id="download" href="get.html?from=Updater">Download now</a></p></body></html>)";

// Reuses the check fixture for its server and served folder.
class UpdateWindow : public UpdateCheck {};

TEST_F(UpdateWindow, ShowsThePageWithItsPictureAndOpensLinksInTheBrowser) {
  WriteFile(site, "velkora_update_info.php", kInfoPage);
  WriteFile(site, "shot.png", Png());
  const QString info = server.BaseUrl() + "/update/velkora_update_info.php";
  TUrlCatcher browser(QStringLiteral("http"));
  TUrlCatcher files(QStringLiteral("file"));
  TfrmUpdate w;
  ASSERT_TRUE(w.Load(info, "http://example.org/fallback", "Velkora/9.9"));
  EXPECT_EQ(w.windowTitle(), "Update");
  EXPECT_EQ(w.lbInfo()->text(), "An updated version is available:");
  EXPECT_TRUE(w.btDownload()->isDefault());
  // The download anchor is resolved against the page's own address, not against the fallback.
  EXPECT_EQ(w.DownloadUrl(), server.BaseUrl() + "/update/get.html?from=Updater");
  EXPECT_TRUE(w.Viewer()->toPlainText().contains("Faster paging."));

  // The picture comes from the server, through the program's requests, once.
  const QVariant picture = w.Viewer()->document()->resource(QTextDocument::ImageResource, QUrl("shot.png"));
  // A second lookup of the same picture must not fetch it again, so ImagesRequested stays 1.
  w.Viewer()->document()->resource(QTextDocument::ImageResource, QUrl("shot.png"));
  EXPECT_EQ(w.Viewer()->ImagesRequested, 1);
  ASSERT_EQ(picture.typeId(), QMetaType::QImage);
  EXPECT_EQ(picture.value<QImage>().size(), QSize(8, 6));
  // The server's log must show the picture served with status 200.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !server.Requests().filter("/update/shot.png 200").isEmpty(); }, 2000));

  // Download opens the page's link and leaves the window open; page links open in the
  // browser, a local file never.
  w.show();
  QTest::mouseClick(w.btDownload(), Qt::LeftButton);
  EXPECT_TRUE(w.isVisible());
  // Emitting the signal stands for a click. The relative link resolves against the page's address,
  // and the file: link reaches neither catcher.
  emit w.Viewer()->anchorClicked(QUrl("notes.html"));
  emit w.Viewer()->anchorClicked(QUrl("file:///etc/passwd"));
  ASSERT_EQ(browser.Urls.size(), 2);
  EXPECT_EQ(browser.Urls[0].toString(), server.BaseUrl() + "/update/get.html?from=Updater");
  EXPECT_EQ(browser.Urls[1].toString(), server.BaseUrl() + "/update/notes.html");
  EXPECT_TRUE(files.Urls.isEmpty());
  QTest::mouseClick(w.btClose(), Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(UpdateWindow, AMissingOrEmptyPageShowsNothing) {
  WriteFile(site, "empty.php", "");
  TfrmUpdate w;
  for (const QString& page : {server.BaseUrl() + "/update/velkora_update_info.php", server.BaseUrl() + "/update/empty.php",
                              QStringLiteral("file:///etc/hostname")}) {
    // A 404 page, an empty page and a file: address each make Execute return false without showing
    // the window.
    EXPECT_FALSE(w.Execute(page, "http://example.org/", "Velkora/1")) << page.toStdString();
    EXPECT_FALSE(w.isVisible());
  }
}

// --- the main window's check

class MainWindowUpdate : public UpdateCheck {
protected:
  QTemporaryDir pictures;
  std::unique_ptr<TfrmMain> w;

  void TearDown() override { w.reset(); }

  // Writes the FirstRun and UpdateUrl settings the main window reads. With address false,
  // UpdateUrl is left unwritten, as by default.
  void Settings(bool firstRun, bool address = true) {
    store->WriteBool(kKey, "FirstRun", firstRun);
    if (address) store->WriteString(kKey, "UpdateUrl", server.BaseUrl() + "/update/");
  }
  void Start() {
    // One picture, so the window opens on a folder with content.
    WriteFile(pictures, "a.jpg", EncodeJpeg(GradientPattern(64, 48)));
    w = std::make_unique<TTestWindow>(*store, QStringList{pictures.path()}, ui);
    // Shortens the pause before the window's own check starts.
    w->Updater()->StartDelayMs = 20;
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->activateWindow();
  }
};

TEST_F(MainWindowUpdate, AnnouncesANewerVersionWithTheUpdateWindow) {
  Settings(false);
  Publish(QByteArray("99.0.0.0\t2030/01/02 03:04:05\n"));
  WriteFile(site, "velkora_update_info.php", kInfoPage);
  QString shownLink;
  bool shown = false;
  // The window is modal: look at it from inside and close it.
  QTimer poll;
  poll.setInterval(20);
  // Polls every 20 ms for the update window, because it runs modally and blocks while open.
  // Closing it lets the test continue.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<TfrmUpdate*>(QApplication::activeModalWidget())) {
      shown = true;
      shownLink = dialog->DownloadUrl();
      dialog->btClose()->click();
    }
  });
  poll.start();
  Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 15000));
  EXPECT_EQ(shownLink, server.BaseUrl() + "/update/get.html?from=Updater");
  // No question went through ui before the check.
  EXPECT_EQ(ui.Count(), 0);  // no question before the check
  // The record keeps the version of the running program.
  EXPECT_EQ(TUpdateCheckRecord::Read(*store, kKey).LastVersion, FileVersion());
}

TEST_F(MainWindowUpdate, ShowsNothingForTheSameVersionAMissingPageTheFirstRunOrNoAddress) {
  const struct {
    const char* Name;
    bool FirstRun;
    bool Address;
    QByteArray Control;
    bool Page;
    bool Checks;
  } rows[] = {
      {"same version", false, true, FileVersion().toUtf8() + "\n", true, true},
      {"page missing", false, true, "99.0\n", false, true},
      {"first run", true, true, "99.0\n", true, false},
      {"no update address (the default)", false, false, "99.0\n", true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Name);
    store->DeleteKey(kKey);
    // Each row decides for itself whether the info page exists.
    QFile::remove(site.filePath("velkora_update_info.php"));
    if (r.Page) WriteFile(site, "velkora_update_info.php", kInfoPage);
    Settings(r.FirstRun, r.Address);
    Publish(r.Control);
    const int requests = ControlRequests();
    Start();
    if (r.Checks) {
      // First waits for the record to be written, then for the check to finish, so the request
      // count is final.
      ASSERT_TRUE(QTest::qWaitFor([&] { return TUpdateCheckRecord::Read(*store, kKey).Present; }, 15000));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Updater()->Checking(); }, 15000));
    } else {
      // Rows that must not check are given time in which an unwanted request would show up.
      QTest::qWait(300);
    }
    EXPECT_EQ(ControlRequests(), requests + (r.Checks ? 1 : 0));
    if (!r.Page) {
      // The control file is newer but the page is missing, so the server must have answered the
      // page request with 404.
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return !server.Requests().filter("/update/velkora_update_info.php 404").isEmpty(); }, 5000));
    }
    // None of these cases may leave an update window showing or any modal dialog open.
    EXPECT_FALSE(w->UpdateWindow() && w->UpdateWindow()->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Destroys the window before the next row builds a new one on the same settings.
    w.reset();
  }
}

}  // namespace
