// Uploads from the collection to the local Dropbox server, from the share panel's choices
// to the report: what is sent, retried, skipped and cancelled, the shared link, the link
// history, the album's entry at the reference rating server and the share pages.

#include "collection/U_VelkFileList.h"
#include "session/U_RatingClient.h"
#include "session/U_VelkUploader.h"
#include "online/U_StatsTracking.h"
#include "session/U_UploadSession.h"
#include "support/ImageFiles.h"
#include "support/LocalDropboxServer.h"
#include "support/LocalRatingServer.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"
#include "support/UrlCatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Endpoint paths under which the local server records requests; tests read them back with
// Requests().
const QString kUpload = QStringLiteral("/2/files/upload");
const QString kShare = QStringLiteral("/2/sharing/create_shared_link_with_settings");
// Button results queued into the scripted interface to answer the upload problem dialog.
constexpr int kTryAgain = 100;
constexpr int kCancel = 101;

// Each test gets a scratch folder, a local Dropbox server that accepts a stored token, a scripted
// interface that answers dialogs from a queue, and a collection with its rating client and upload
// session built over it.
class Upload : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  TUrlCatcher browser{QStringLiteral("https")};  // the sign-in page is never really opened
  TLocalDropboxServer server;
  TScriptedUserInterface ui;
  // The rating client and the upload session keep references to this collection, so they must be
  // reset before it is replaced. The case loops below do this, and so does the teardown test at
  // the end.
  std::unique_ptr<TVelkFileList> files = std::make_unique<TVelkFileList>();
  std::unique_ptr<TRatingClient> ratingClient;   // made anew with the collection, in SetUp
  std::unique_ptr<TUploadSession> uploads;  // made anew with the collection, in SetUp
  // Counts of the session's begin and end signals. A run that stops before sending anything must
  // still raise both once.
  int begins = 0, ends = 0;
  std::vector<TStatsEvent> events;  // the usage events, as queued

  void SetUp() override {
    // Built here rather than as fields so that a test can rebuild the whole chain over a fresh
    // collection by calling SetUp again.
    ratingClient = std::make_unique<TRatingClient>(*files, files->Settings(), &ui);
    uploads = std::make_unique<TUploadSession>(*files, *ratingClient, &ui);
    ASSERT_TRUE(server.Running());
    TAppSettings& s = files->Settings();
    // All three Dropbox endpoints point at the one local server, so sign-in pages, API calls and
    // content uploads are all recorded together.
    s.DropboxWebUrl = s.DropboxApiUrl = s.DropboxContentUrl = server.BaseUrl();
    s.DropboxAppKey = TLocalDropboxServer::AppKey;
    s.UserId = QStringLiteral("me@example.com");
    s.Service = svDropbox;
    // With no rating service address no album entry is posted; the tests that check album entries
    // set their own address.
    s.RatingServiceUrl.clear();
    // The server and the client agree on this token, so a run needs no sign-in unless a test swaps
    // the token or the server.
    server.AcceptToken("sl.stored");
    uploads->Dropbox().SetAccessToken("sl.stored");
    QObject::connect(uploads.get(), &TUploadSession::OnUploadBegin, [this] { ++begins; });
    QObject::connect(uploads.get(), &TUploadSession::OnUploadEnd, [this] { ++ends; });
    // Retry countdowns tick every millisecond, so a 30 second countdown ends at once while its
    // footer text still counts in seconds.
    Session().CountdownTickMs = 1;
    SetStatsObserver([this](const TStatsEvent& e) { events.push_back(e); });
  }
  // The observer lambda captures this fixture, so it is cleared before the fixture goes away.
  void TearDown() override { SetStatsObserver({}); }

  TUploadSession& Session() { return *uploads; }

  // Pictures of 1600 x 1200 named p0.jpg ...; broken ones hold no picture.
  void AddPictures(int count, const std::vector<int>& broken = {}) {
    // One encoded JPEG is written for every good picture; a broken one gets plain text bytes that
    // no decoder accepts.
    const QByteArray jpeg = EncodeJpeg(GradientPattern(1600, 1200));
    for (int i = 0; i < count; ++i) {
      const bool bad = std::find(broken.begin(), broken.end(), i) != broken.end();
      files->Add()->SetFilename(WriteFile(dir, QStringLiteral("p%1.jpg").arg(i), bad ? QByteArray("no picture") : jpeg));
    }
    // Init runs after all items are added, so it sees the whole list.
    files->Init(dir.path());
  }

  // Answers the album dialog with name, runs start and waits for the run's end.
  void Run(const std::function<void()>& start, const QString& album = QStringLiteral("Trip")) {
    // The album answer is queued before start because the album dialog is asked while the run
    // starts.
    ui.QueueTaskResult(TaskIdOK, album);
    start();
    Wait();
  }
  void Wait() {
    // Events are processed in 20 ms slices for up to 60 s; the assert then fails the test if the
    // run is still going.
    const QDeadlineTimer deadline(60000);
    while (files->Uploading() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(files->Uploading());
  }

  // Returns the first task dialog with this title, or an empty record when there is none, so field
  // checks on a missing dialog fail against empty values rather than crash.
  TShownDialog Dialog(const QString& title) const {
    for (const TShownDialog& shown : ui.Shown())
      if (shown.kind == TShownDialog::TaskDialog && shown.Task.Title == title) return shown;
    return {};
  }
  int DialogCount(const QString& title) const {
    int n = 0;
    // Unlike Dialog, this counts every shown entry whose task title matches, whatever its kind.
    for (const TShownDialog& shown : ui.Shown()) n += shown.Task.Title == title;
    return n;
  }
  QStringList SentPaths() const {
    QStringList paths;
    // Paths come from the JSON API argument of each recorded upload, in the order sent, so a
    // picture sent again appears twice.
    for (const TDropboxRequest& r : server.Requests(kUpload)) paths << r.ApiArgJson.value("path").toString();
    return paths;
  }
  QStringList Events(const QString& action) const {
    QStringList labels;
    for (const TStatsEvent& e : events)
      if (e.sAction == action) labels << e.sLabel;
    return labels;
  }
};

TEST_F(Upload, WholeFolderGoesUpResizedAndTheReportLinksTheAlbumAndKeepsItInTheHistory) {
  AddPictures(3);
  // The selection is on the second picture, yet a whole-folder upload must still send all three.
  files->SelectIndex(1);
  Run([&] { Session().UploadAll(); });

  EXPECT_EQ(SentPaths(), (QStringList{"/Trip/p0.jpg", "/Trip/p1.jpg", "/Trip/p2.jpg"}));
  for (const TDropboxRequest& r : server.Requests(kUpload)) {
    EXPECT_EQ(r.Authorization, "Bearer sl.stored");
    EXPECT_EQ(r.ContentType, "application/octet-stream");
    EXPECT_EQ(r.ApiArgJson.value("autorename").toBool(), true);
    // The 1600 x 1200 pictures arrive as 800 x 600, because the original-size setting is off here.
    EXPECT_EQ(QImage::fromData(r.Body, "JPEG").size(), QSize(800, 600));
  }
  ASSERT_EQ(server.Requests(kShare).size(), 1);
  EXPECT_EQ(ratingClient->WebStorage(*files->GetItem(2)), "/Trip/p2.jpg");

  const QString link = Session().DropboxFolderUrl();
  ASSERT_TRUE(link.startsWith("https://www.dropbox.com/scl/fo/")) << link.toStdString();
  // The link holds an '&', so any page or history entry built from it must carry it whole instead
  // of cutting it at a query separator.
  ASSERT_TRUE(link.contains('&'));
  const TShownDialog report = Dialog("Upload finished");
  EXPECT_EQ(report.Icon, TMsgIcon::Information);
  EXPECT_EQ(report.Text, "Your images have been uploaded successfully.\r\n\r\nCheck them out here:");
  EXPECT_EQ(report.Task.Link.Url, link);
  EXPECT_EQ(report.Task.Link.Text, link);
  EXPECT_EQ(report.Task.CustomLabel, "Share on:");
  ASSERT_EQ(report.Task.ImageButtons.size(), 3);
  EXPECT_EQ(report.Task.ImageButtons[1].Hint, "Twitter");
  EXPECT_EQ(report.Task.ExpandedText, "3 successful\r\n0 skipped\r\n0 failed");

  // The link history is read as CRLF-separated lines, and the newest entry ends with '|' and the
  // link.
  const QStringList history = QString::fromUtf8(ReadAll(Session().UrlHistory().FileName())).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_FALSE(history.isEmpty());
  EXPECT_TRUE(history.last().endsWith("|" + link));

  const TProgressRecord progress = ui.Progress();
  EXPECT_EQ(progress.Title, "Upload");
  EXPECT_EQ(progress.Line1History.first(), "Connecting...");
  EXPECT_TRUE(progress.Line1History.contains("Resizing image 3 of 3"));
  EXPECT_EQ(progress.Line1, "Uploading image 3 of 3");
  EXPECT_TRUE(progress.Line2History.contains("p1.jpg"));
  EXPECT_EQ(progress.Stops, 1);
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);

  // The event labels are compared as they stand; one event of each kind is queued per run.
  EXPECT_EQ(Events("UploadService"), QStringList{"Nimbora"});
  EXPECT_EQ(Events("UploadCount"), QStringList{"3"});
  EXPECT_EQ(Events("UploadType"), QStringList{"All"});
  EXPECT_EQ(Events("UploadResult"), QStringList{"Success"});
}

TEST_F(Upload, TheCurrentPictureAloneIsOneOfOneAtItsOriginalSizeWhenAsked) {
  // Five large pictures with the fourth selected: a current-picture upload sends that one alone
  // and counts it as one of one.
  const QByteArray big = EncodeJpeg(GradientPattern(3000, 2000));
  for (int i = 0; i < 5; ++i) files->Add()->SetFilename(WriteFile(dir, QStringLiteral("c%1.jpg").arg(i), big));
  files->Init(dir.path());
  files->SelectIndex(3);
  // With the original-size setting on, the 3000 x 2000 picture is sent at its own size, though
  // progress still passes through the resizing step.
  files->Settings().OriginalSize = true;
  Run([&] { Session().UploadCurrent(); });

  EXPECT_EQ(SentPaths(), QStringList{"/Trip/c3.jpg"});
  EXPECT_EQ(QImage::fromData(server.Requests(kUpload).first().Body, "JPEG").size(), QSize(3000, 2000));
  const TProgressRecord progress = ui.Progress();
  EXPECT_TRUE(progress.Line1History.contains("Resizing image 1 of 1"));
  EXPECT_EQ(progress.Line1, "Uploading image 1 of 1");
  EXPECT_EQ(Events("UploadType"), QStringList{"Current"});
}

TEST_F(Upload, CustomFilterSendsWhatTheWizardMarkedAndNothingWhenItIsCancelled) {
  AddPictures(3);
  bool finish = false;
  // The wizard callback marks only the third picture; its return value decides whether the run
  // goes ahead.
  Session().OnRateFilterForUpload = [&] {
    Session().UploadSetAll(false);
    files->GetItem(2)->SetUpload(true);
    return finish;
  };
  // While the callback returns false no run begins, so nothing reaches the server and no begin
  // signal fires.
  Session().UploadRated();
  EXPECT_EQ(begins, 0);
  finish = true;
  Run([&] { Session().UploadRated(); });
  EXPECT_EQ(SentPaths(), QStringList{"/Trip/p2.jpg"});
  EXPECT_EQ(Events("UploadType"), QStringList{"Custom"});
}

TEST_F(Upload, SkippedPicturesAreCountedAndOnlyUnreadableOnesSpoilTheSuccess) {
  struct Case {
    const char* name;
    std::vector<int> broken;     // files holding no picture
    std::vector<int> cannotLoad; // items the viewer could not load
    QStringList sent;
    QString title, content, details;  // details: their start, up to the reason of a skip
    bool historyEntry;
  };
  // Cases: a picture the viewer flagged as unloadable is skipped without spoiling the success
  // text; a file that cannot be decoded is skipped and turns the text to "with some errors"; with
  // nothing loadable the run fails, and no link, share buttons or history entry are made.
  const Case cases[] = {
      {"cannot load", {}, {1}, {"/Trip/p0.jpg"}, "Upload finished",
       "Your images have been uploaded successfully.\r\n\r\nCheck them out here:",
       "1 successful\r\n1 skipped\r\n0 failed\r\n\r\nSkipped:\r\np1.jpg: the viewer could not load it", true},
      {"undecodable", {1}, {}, {"/Trip/p0.jpg"}, "Upload finished",
       "Your images have been uploaded with some errors.\r\n\r\nCheck them out here:",
       "1 successful\r\n1 skipped\r\n0 failed\r\n\r\nSkipped:\r\np1.jpg: ", true},
      {"nothing loadable", {}, {0, 1}, {}, "Upload failed", "Your images could not be uploaded.",
       "0 successful\r\n2 skipped\r\n0 failed\r\n\r\nSkipped:\r\np0.jpg: the viewer could not load it\r\n"
       "p1.jpg: the viewer could not load it",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    // The session and the rating client hold references to the collection, so they are reset
    // before it is replaced, and SetUp then rebuilds them and reconnects the signals.
    uploads.reset();
    ratingClient.reset();
    files = std::make_unique<TVelkFileList>();
    SetUp();
    ui.Clear();
    const QByteArray jpeg = EncodeJpeg(GradientPattern(400, 300));
    for (int i = 0; i < 2; ++i) {
      const bool bad = std::find(c.broken.begin(), c.broken.end(), i) != c.broken.end();
      files->Add()->SetFilename(WriteFile(folder, QStringLiteral("p%1.jpg").arg(i), bad ? QByteArray("no") : jpeg));
    }
    files->Init(folder.path());
    for (int i : c.cannotLoad) files->GetItem(i)->SetCannotLoad(true);
    // The server lives across cases, so shares, history and uploads are measured as changes from
    // these starting values.
    const qsizetype sharesBefore = server.Requests(kShare).size();
    const QByteArray historyBefore = ReadAll(Session().UrlHistory().FileName());
    const qsizetype sentBefore = server.Requests(kUpload).size();

    Run([&] { Session().UploadAll(); });
    EXPECT_EQ(SentPaths().mid(sentBefore), c.sent);
    const TShownDialog report = Dialog(c.title);
    EXPECT_EQ(report.Text, c.content);
    EXPECT_TRUE(report.Task.ExpandedText.startsWith(c.details)) << report.Task.ExpandedText.toStdString();
    EXPECT_EQ(report.Task.ImageButtons.isEmpty(), !c.historyEntry);
    EXPECT_EQ(ReadAll(Session().UrlHistory().FileName()) != historyBefore, c.historyEntry);
    // A share request is made exactly when at least one picture went up.
    EXPECT_EQ(server.Requests(kShare).size() - sharesBefore, c.sent.isEmpty() ? 0 : 1);
  }
  // Neither all sent nor all failed, nor both: no result is reported.
  EXPECT_TRUE(Events("UploadResult").isEmpty());
}

TEST_F(Upload, AFailedRequestIsRetriedByTheCountdownThenOnlyByTheButtonsWithTheSameHeaders) {
  AddPictures(1);
  // The first ten uploads are answered 500, so one picture takes ten failures and then an eleventh
  // request that succeeds.
  server.ForceAnswer(kUpload, 500, R"({"error_summary": "internal/"})", 10);
  ui.QueueTaskResult(TaskIdOK, "Trip");  // the album
  // Only the first problem dialog is left to its countdown; each of the next nine is answered with
  // Try Again.
  ui.QueueTaskTimerRun();                // the first problem: left to its countdown
  for (int i = 0; i < 9; ++i) ui.QueueTaskResult(kTryAgain);
  Run([&] { Session().UploadAll(); }, {});

  ASSERT_EQ(server.Requests(kUpload).size(), 11);
  for (const TDropboxRequest& r : server.Requests(kUpload)) {
    // Every retry resends the same API argument and the same token as the first attempt.
    EXPECT_EQ(r.ApiArg, server.Requests(kUpload).first().ApiArg);
    EXPECT_EQ(r.Authorization, "Bearer sl.stored");
  }
  std::vector<TShownDialog> problems;
  for (const TShownDialog& shown : ui.Shown())
    if (shown.Task.Title == "Upload problem") problems.push_back(shown);
  // Ten failures give ten problem dialogs; the eleventh request succeeds and shows none.
  ASSERT_EQ(problems.size(), 10);
  const TShownDialog& first = problems.front();
  EXPECT_EQ(first.Text,
            "There was a problem uploading to the Dropbox server.\r\n\r\nCheck your internet connection and try "
            "again, or cancel the upload, and try again later.");
  EXPECT_TRUE(first.Task.ExpandedText.startsWith("HTTP/1.1 500")) << first.Task.ExpandedText.toStdString();
  EXPECT_TRUE(first.Task.ExpandedText.contains("internal/"));
  EXPECT_EQ(first.Task.Footer, "Auto retry in 30 seconds");
  // 146 footers counting down to one second, then "Try Again" is pressed: about 30 s.
  ASSERT_EQ(first.Footers.size(), 146);
  EXPECT_EQ(first.Footers.first(), "Auto retry in 30 seconds");
  EXPECT_EQ(first.Footers.last(), "Auto retry in 1 seconds");
  // The ninth problem dialog still carries a countdown.
  EXPECT_TRUE(problems[8].Task.OnTimer != nullptr);
  EXPECT_FALSE(problems[9].Task.OnTimer);  // the tenth attempt: the buttons alone
  EXPECT_TRUE(problems[9].Task.Footer.isEmpty());
  EXPECT_EQ(Dialog("Upload finished").Icon, TMsgIcon::Information);
}

TEST_F(Upload, CancellingTheProblemDialogCountsThePictureFailedAndGoesOn) {
  AddPictures(2);
  // One 503, answered with Cancel: the first picture counts as failed with the status line as its
  // reason, and the second still goes up, so two requests in all.
  server.ForceAnswer(kUpload, 503, {}, 1);
  ui.QueueTaskResult(TaskIdOK, "Trip");
  ui.QueueTaskResult(kCancel);
  Run([&] { Session().UploadAll(); }, {});

  EXPECT_EQ(server.Requests(kUpload).size(), 2);
  EXPECT_EQ(Dialog("Upload problem").Task.ExpandedText.left(12), "HTTP/1.1 503");
  const TShownDialog report = Dialog("Upload finished");
  EXPECT_EQ(report.Icon, TMsgIcon::Warning);
  EXPECT_EQ(report.Task.ExpandedText.toStdString(),
            "1 successful\r\n0 skipped\r\n1 failed\r\n\r\nFailed:\r\np0.jpg: HTTP/1.1 503 Service Unavailable");
  // A mix of sent and failed pictures is reported as "Success+Errors".
  EXPECT_EQ(Events("UploadResult"), QStringList{"Success+Errors"});
}

TEST_F(Upload, CancelDuringATransferStopsTheRunWithoutADialogAndStillSharesWhatWentUp) {
  AddPictures(3);
  // Each upload takes 1.5 s, which leaves time to cancel the progress while the second picture is
  // named.
  server.SetDelay(kUpload, std::chrono::milliseconds(1500));
  ui.CancelProgressOnLine2("p1.jpg");
  Run([&] { Session().UploadAll(); });

  EXPECT_FALSE(SentPaths().contains("/Trip/p2.jpg"));  // nothing after the cancel
  // Only the first picture is stored; the transfer cut off by the cancel leaves nothing behind.
  EXPECT_EQ(server.StoredFiles(), QStringList{"/Trip/p0.jpg"});
  EXPECT_EQ(DialogCount("Upload problem"), 0);
  EXPECT_EQ(DialogCount("Upload finished") + DialogCount("Upload failed"), 0);  // no report
  // The picture that did go up is still shared, though no report dialog is shown.
  EXPECT_EQ(server.Requests(kShare).size(), 1);
  EXPECT_EQ(Events("UploadResult"), QStringList{"Cancelled"});
  EXPECT_EQ(ends, 1);
}

TEST_F(Upload, AReplyThatIsNotDropboxsStopsTheRunWithAnError) {
  AddPictures(2);
  // A 200 status whose body is HTML, not the service's JSON, ends the whole run after its first
  // request.
  server.ForceAnswer(kUpload, 200, "<html>captive portal</html>");
  Run([&] { Session().UploadAll(); });

  EXPECT_EQ(server.Requests(kUpload).size(), 1);
  bool shown = false;
  for (const TShownDialog& d : ui.Shown())
    if (d.kind == TShownDialog::Message && d.Caption == "Error") {
      shown = true;
      EXPECT_TRUE(d.Text.startsWith("Error during upload: ")) << d.Text.toStdString();
      EXPECT_EQ(d.Icon, TMsgIcon::Error);
    }
  EXPECT_TRUE(shown);
  // The second picture is never tried, so it is counted neither as skipped nor as failed.
  EXPECT_EQ(Dialog("Upload failed").Task.ExpandedText.toStdString(),
            "0 successful\r\n0 skipped\r\n1 failed\r\n\r\nFailed:\r\np0.jpg: the server's answer is not Dropbox's");
  EXPECT_EQ(server.Requests(kShare).size(), 0);  // nothing went up
}

TEST_F(Upload, TheRatingServiceLearnsTheAlbumAndTheVotesOfTheUploadedPictures) {
  TLocalRatingServer rating;
  ASSERT_TRUE(rating.Running()) << rating.Error().toStdString();
  // Only this test sets a rating service address, so only here does the run post an album entry
  // and votes.
  files->Settings().RatingServiceUrl = rating.BaseUrl();
  AddPictures(2);
  files->GetItem(0)->SetLocalRating(4);
  // The album name has a non-ASCII letter, spaces and an '&', and must reach the database and the
  // upload paths unchanged.
  Run([&] { Session().UploadAll(); }, QStringLiteral("Ålesund & friends"));
  EXPECT_EQ(DialogCount("Upload finished"), 1);

  // Runs a query on the rating server's database and joins each row's columns with '|' for
  // comparison.
  const auto text = [&](const char* sql) {
    QStringList rows;
    for (const QStringList& row : QueryRows(rating.DatabaseLocation(), sql)) rows << row.join('|');
    return rows;
  };
  EXPECT_EQ(text("SELECT groupname, type, exturl, description FROM albums"),
            QStringList{ratingClient->GroupName() + "|Dropbox|" + Session().DropboxFolderUrl() + "|Ålesund & friends"});
  EXPECT_EQ(text("SELECT webstorage, rate FROM votes ORDER BY webstorage"),
            (QStringList{"/Ålesund & friends/p0.jpg|4", "/Ålesund & friends/p1.jpg|0"}));
}

TEST_F(Upload, ARefusedAlbumEntryIsReportedAndTheReportFollows) {
  TLocalRatingServer rating;
  ASSERT_TRUE(rating.Running());
  // An unknown path makes the rating server refuse the album entry; a warning message is shown and
  // the report still follows.
  files->Settings().RatingServiceUrl = rating.BaseUrl() + "/nowhere";
  AddPictures(1);
  Run([&] { Session().UploadAll(); });
  bool warned = false;
  for (const TShownDialog& d : ui.Shown())
    warned |= d.kind == TShownDialog::Message && d.Text.startsWith("Updating album info failed: error:");
  EXPECT_TRUE(warned);
  EXPECT_EQ(DialogCount("Upload finished"), 1);
}

TEST_F(Upload, ARunThatCannotStartEndsAtOnceWithItsOneMessage) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString message;  // the one message box, if any
    int albumDialogs;
  };
  // Each case stops the run at a different gate: nothing marked, a token the server refuses with
  // the sign-in then cancelled, offline, no user id with its dialog cancelled, and the album
  // dialog cancelled.
  const Case cases[] = {
      {"nothing marked", [&] { Session().UploadSetAll(false); }, "No files to upload.", 0},
      {"sign-in cancelled", [&] { uploads->Dropbox().SetAccessToken("sl.dead"); ui.QueueTaskResult(TaskIdCancel); }, {}, 0},
      {"offline", [&] { ratingClient->SetOffline(true); }, {}, 0},
      {"no e-mail address", [&] { files->Settings().UserId = {}; ui.QueueTaskResult(TaskIdCancel); }, {}, 0},
      {"album dialog cancelled", [&] { ui.QueueTaskResult(TaskIdCancel); }, {}, 1},
  };
  AddPictures(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    begins = ends = 0;
    // The state changed by earlier cases is restored before each case applies its own change.
    ratingClient->SetOffline(false);
    files->Settings().UserId = "me@example.com";
    uploads->Dropbox().SetAccessToken("sl.stored");
    Session().UploadSetAll(true);
    c.arrange();
    // Upload is called directly, with no Wait, because each case must end before the call returns.
    Session().Upload();
    EXPECT_FALSE(files->Uploading());
    // Even a run that never starts raises one begin and one end.
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(DialogCount("Specify an album name"), c.albumDialogs);
    QStringList messages;
    for (const TShownDialog& d : ui.Shown())
      if (d.kind == TShownDialog::Message) messages << d.Text;
    EXPECT_EQ(messages, c.message.isEmpty() ? QStringList{} : QStringList{c.message});
  }
  // No case sends anything.
  EXPECT_TRUE(server.Requests(kUpload).isEmpty());
}

TEST_F(Upload, ARefusedAlbumNameIsAskedAgainAndAnEmptyOneGivesWayToTheFolders) {
  AddPictures(1);
  const QString folder = QDir(dir.path()).dirName();
  struct Case {
    const char* typed;
    const char* warning;  // the start of the one warning
    QString again;        // the album dialog's text the second time
  };
  const Case cases[] = {
      {"a/b", "Album name may not contain any of the following characters:", "a/b"},
      {"", "Please enter an album name", folder},
      {"   ", "Please enter an album name", folder},
      {" .. ", "Album name may not be \".\" or \"..\".", ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ui.Clear();
    // Each case starts with the folder's name as the album name, so a blank answer is shown to
    // fall back to it.
    ratingClient->SetAlbumName(folder);
    const qsizetype sent = SentPaths().size();
    // The typed name is queued first and is refused; Run then queues " Trip " for the second
    // asking, and it is sent trimmed to "Trip".
    ui.QueueTaskResult(TaskIdOK, c.typed);
    Run([&] { Session().UploadAll(); }, " Trip ");
    std::vector<TShownDialog> asked;
    QStringList warnings;
    for (const TShownDialog& d : ui.Shown()) {
      if (d.Task.Title == "Specify an album name") asked.push_back(d);
      if (d.kind == TShownDialog::Message) warnings << d.Text;
    }
    ASSERT_EQ(asked.size(), 2u);
    // A blank answer brings back the folder name, " .. " comes back trimmed, and a name with a
    // slash comes back as typed.
    EXPECT_EQ(asked[1].Task.InputText, c.again);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith(c.warning)) << warnings.first().toStdString();
    EXPECT_EQ(SentPaths().mid(sent), QStringList{"/Trip/p0.jpg"});  // never "//p0.jpg"
  }
}

TEST_F(Upload, ARefusedNameFailsAtOnceWithDropboxsReasonAndTheRunGoesOn) {
  AddPictures(3);
  // The server refuses any path with p1.jpg in it, with a reason that the run shows instead of
  // retrying.
  server.RefusePathsContaining("p1.jpg");
  Run([&] { Session().UploadAll(); });

  // p1.jpg is sent exactly once and the run carries on to p2.jpg, with no problem dialog.
  EXPECT_EQ(SentPaths(), (QStringList{"/Trip/p0.jpg", "/Trip/p1.jpg", "/Trip/p2.jpg"}));  // p1 once
  EXPECT_EQ(DialogCount("Upload problem"), 0);
  const TShownDialog report = Dialog("Upload finished");
  EXPECT_EQ(report.Icon, TMsgIcon::Warning);
  EXPECT_TRUE(report.Text.startsWith("Your images have been uploaded with some errors.\r\n\r\nCheck them out here:"));
  EXPECT_EQ(report.Task.ExpandedText.toStdString(),
            "2 successful\r\n0 skipped\r\n1 failed\r\n\r\nFailed:\r\np1.jpg: Dropbox refused it (path/malformed_path/..)");
  EXPECT_EQ(report.Task.ExpandButtonCaption, "Show Details");
  EXPECT_EQ(Events("UploadResult"), QStringList{"Success+Errors"});
}

TEST_F(Upload, TooManyRequestsWaitsAsLongAsDropboxAskedAndTheCountdownShowsIt) {
  AddPictures(1);
  // One 429 answer with a JSON error body; the next request succeeds, so two requests in all.
  server.ForceAnswer(kUpload, 429, R"({"error_summary": "too_many_requests/..", "error": {"reason": {".tag": "too_many_requests"}}})",
                     1, 2);
  ui.QueueTaskResult(TaskIdOK, "Trip");
  ui.QueueTaskTimerRun();  // left to its countdown, which the test runs at once
  // Run is not used because the album answer has to be queued before the countdown step.
  Session().UploadAll();
  Wait();

  EXPECT_EQ(server.Requests(kUpload).size(), 2);
  const TShownDialog problem = Dialog("Upload problem");
  EXPECT_EQ(problem.Text,
            "Dropbox is busy and asked to wait 2 seconds before the next upload.\r\n\r\nThe upload goes on by itself "
            "then, or cancel the upload, and try again later.");
  EXPECT_TRUE(problem.Task.ExpandedText.startsWith("HTTP/1.1 429")) << problem.Task.ExpandedText.toStdString();
  EXPECT_EQ(problem.Task.Footer, "Auto retry in 2 seconds");
  // Ten ticks of 200 ms: the footer counts 2, then 1, then "Try Again" is pressed.
  ASSERT_EQ(problem.Footers.size(), 6);
  EXPECT_EQ(problem.Footers.first(), "Auto retry in 2 seconds");
  EXPECT_EQ(problem.Footers.last(), "Auto retry in 1 seconds");
  EXPECT_EQ(Dialog("Upload finished").Icon, TMsgIcon::Information);
}

TEST_F(Upload, WithoutASharedLinkTheReportOffersNothingToShareAndKeepsNoHistory) {
  AddPictures(1);
  // When the share request fails, the pictures are still reported as uploaded, but there is no
  // link, no share buttons and no new history entry.
  server.ForceAnswer(kShare, 500, {});
  const QByteArray historyBefore = ReadAll(Session().UrlHistory().FileName());
  Run([&] { Session().UploadAll(); });

  const TShownDialog report = Dialog("Upload finished");
  EXPECT_EQ(report.Text, "Your images have been uploaded successfully.\r\n\r\nDropbox gave no shared link for the "
                         "album this time.");
  EXPECT_TRUE(report.Task.Link.Text.isEmpty());
  EXPECT_TRUE(report.Task.CustomLabel.isEmpty());
  EXPECT_TRUE(report.Task.ImageButtons.isEmpty());
  EXPECT_EQ(ReadAll(Session().UrlHistory().FileName()), historyBefore);
}

// A token that Dropbox stops taking during a run is renewed without a word; when that fails
// the user is asked to sign in once for the run, not once per picture. Every sign-in and
// renewal is handed on to be stored at once.
TEST_F(Upload, AnEndedTokenIsRenewedQuietlyAndOnlyAFailedRenewalAsksToSignInOnce) {
  struct Case {
    const char* name;
    bool deadAtStart;        // no refresh token, refused before the run
    bool revoke;             // the refresh is refused
    bool signIn;             // the user signs in when asked
    QStringList sent;
    int signInQuestions;
    QString details;
  };
  // Cases: a token that ends after the first picture and is renewed; a refused renewal followed by
  // a sign-in; a refused renewal with the sign-in cancelled, where p1 fails and p2 is skipped; a
  // token refused before the run, followed by a sign-in.
  const Case cases[] = {
      {"renewed", false, false, false, {"/Trip/p0.jpg", "/Trip/p1.jpg", "/Trip/p1.jpg", "/Trip/p2.jpg"}, 0,
       "3 successful\r\n0 skipped\r\n0 failed"},
      {"renewal refused, signed in again", false, true, true,
       {"/Trip/p0.jpg", "/Trip/p1.jpg", "/Trip/p1.jpg", "/Trip/p2.jpg"}, 1, "3 successful\r\n0 skipped\r\n0 failed"},
      {"renewal refused, sign-in cancelled", false, true, false, {"/Trip/p0.jpg", "/Trip/p1.jpg"}, 1,
       "1 successful\r\n1 skipped\r\n1 failed\r\n\r\nFailed:\r\np1.jpg: Dropbox no longer accepts the sign-in "
       "(expired_access_token/)\r\n\r\nSkipped:\r\np2.jpg: not sent: not signed in to Dropbox"},
      {"dead before the run, signed in", true, false, true, {"/Trip/p0.jpg", "/Trip/p1.jpg", "/Trip/p2.jpg"}, 1,
       "3 successful\r\n0 skipped\r\n0 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    // A fresh server for each case, so its recorded requests, tokens and issued codes start empty.
    TLocalDropboxServer fresh;
    uploads.reset();
    ratingClient.reset();
    files = std::make_unique<TVelkFileList>();
    SetUp();
    ui.Clear();
    TAppSettings& settings = files->Settings();
    // SetUp pointed the settings at the fixture's server; they are pointed again at this case's
    // fresh server.
    settings.DropboxWebUrl = settings.DropboxApiUrl = settings.DropboxContentUrl = fresh.BaseUrl();
    settings.DropboxAppSecret = TLocalDropboxServer::AppSecret;  // the code is pasted, not from the page
    const QByteArray jpeg = EncodeJpeg(GradientPattern(400, 300));
    for (int i = 0; i < 3; ++i) files->Add()->SetFilename(WriteFile(folder, QStringLiteral("p%1.jpg").arg(i), jpeg));
    files->Init(folder.path());
    std::vector<QString> stored;  // the access tokens handed on, in order
    QObject::connect(&Session(), &TUploadSession::TokensChanged,
                     [&](const TOAuthData& tokens) { stored.push_back(tokens.AccessToken()); });

    TDropboxBase& dropbox = uploads->Dropbox();
    fresh.AcceptToken("sl.run");
    dropbox.SetAccessToken(c.deadAtStart ? "sl.dead" : "sl.run");
    if (!c.deadAtStart) dropbox.SetRefreshToken("stored-refresh");
    if (!c.deadAtStart) fresh.ExpireTokens(1);  // after the first picture
    if (c.revoke) fresh.RevokeRefreshTokens();
    fresh.IssueCode("new-code");
    // A token dead from the start asks for the sign-in before the album; a renewal refused mid-run
    // asks after it, so the queued answers follow that order.
    if (c.deadAtStart) ui.QueueTaskResult(c.signIn ? TaskIdOK : TaskIdCancel, "new-code");
    ui.QueueTaskResult(TaskIdOK, "Trip");  // the album
    if (!c.deadAtStart && c.revoke) ui.QueueTaskResult(c.signIn ? TaskIdOK : TaskIdCancel, "new-code");
    Session().UploadAll();
    Wait();

    QStringList sent;
    for (const TDropboxRequest& r : fresh.Requests(kUpload)) sent << r.ApiArgJson.value("path").toString();
    // In the renewed cases p1.jpg appears twice: once refused with the ended token and once resent
    // with the new one.
    EXPECT_EQ(sent, c.sent);
    std::vector<TShownDialog> questions;
    for (const TShownDialog& d : ui.Shown())
      if (d.Task.Title == "Please log into Dropbox in your browser:") questions.push_back(d);
    ASSERT_EQ(static_cast<int>(questions.size()), c.signInQuestions);
    if (!c.deadAtStart && c.revoke) {
      EXPECT_TRUE(questions.front().Task.Footer.startsWith("Your Dropbox sign-in has ended"))
          << questions.front().Task.Footer.toStdString();
    }
    EXPECT_EQ(DialogCount("Upload problem"), 0);
    // The report title is chosen from the expected sends: more than one gives "Upload finished",
    // otherwise "Upload failed".
    const TShownDialog report = Dialog(c.sent.size() > 1 ? "Upload finished" : "Upload failed");
    EXPECT_EQ(report.Task.ExpandedText.toStdString(), c.details.toStdString());
    // A run that lost its sign-in made no link, and says why rather than blaming Dropbox.
    EXPECT_EQ(report.Task.Content.contains("no longer signed in to Dropbox"), c.revoke && !c.signIn)
        << report.Task.Content.toStdString();
    // Whatever the client holds now was stored, at the moment it came.
    const bool renewed = c.signIn || !c.revoke;
    // Tokens are handed on only in the cases where a renewal or a sign-in succeeded, and the last
    // one handed on is the one the server issued last.
    ASSERT_EQ(stored.empty(), !renewed);
    if (renewed) {
      EXPECT_EQ(stored.back(), fresh.LastIssuedToken());
    }
    // A share request is made only when the run ends still signed in.
    EXPECT_EQ(fresh.Requests(kShare).size(), c.signIn || !c.revoke ? 1 : 0);
  }
}

TEST_F(Upload, WholeFolderWithAFilterAsksWhichPhotosUnlessItHidesNothing) {
  AddPictures(4);
  files->GetItem(1)->SetLocalRating(5);
  files->GetItem(3)->SetLocalRating(5);
  int chosen = 0;
  // Counts how often the session asks for a service; a service is already set here, so it stays at
  // 0.
  Session().OnChooseService = [&] { ++chosen; return true; };

  // Stars of at least 5 hide two pictures: the filtered ones go up.
  TFilterVals best;
  best.bStar = true;
  best.iStar = 5;
  best.Condition = cdLargerEqual;
  // Two of the four pictures have five stars, so this filter hides the other two.
  files->ApplyFilter(best);
  ui.QueueTaskResult(101);  // "Filtered photos"
  Run([&] { Session().ShareWholeFolder(); });
  const TShownDialog which = Dialog("Which photos to upload");
  EXPECT_EQ(which.Caption, "Upload");
  EXPECT_EQ(which.Text, "A filter is currently active. Which photos do you want to upload?");
  ASSERT_EQ(which.Task.Buttons.size(), 3);
  EXPECT_EQ(which.Task.Buttons[0].Caption, "All photos (4)");
  EXPECT_EQ(which.Task.Buttons[1].Caption, "Filtered photos (2)");
  EXPECT_EQ(SentPaths(), (QStringList{"/Trip/p1.jpg", "/Trip/p3.jpg"}));
  EXPECT_EQ(chosen, 0);  // a service was chosen before

  // A filter that hides nothing: no question, everything.
  ui.Clear();
  // With -1 as the star bound no picture is hidden, so the question is skipped and all four go up:
  // six uploads across both runs.
  best.iStar = -1;
  files->ApplyFilter(best);
  Run([&] { Session().ShareWholeFolder(); });
  EXPECT_EQ(DialogCount("Which photos to upload"), 0);
  EXPECT_EQ(SentPaths().size(), 6);
}

TEST_F(Upload, WithoutAServiceTheAccountsPageDecidesAndCancellingItDoesNothing) {
  AddPictures(1);
  // With no service chosen, the choice callback is asked first; a false answer ends the call with
  // no dialog and no begin signal.
  files->Settings().Service = svNone;
  int asked = 0;
  Session().OnChooseService = [&] { ++asked; return false; };
  Session().ShareThisImage();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_EQ(begins, 0);

  // Asked before every upload when so set, even with a service chosen.
  files->Settings().Service = svDropbox;
  // With this setting on, the callback is asked again even though a service is set, and a true
  // answer lets the upload go ahead.
  files->Settings().AlwaysAskForService = true;
  Session().OnChooseService = [&] { ++asked; return true; };
  Run([&] { Session().ShareThisImage(); });
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(SentPaths(), QStringList{"/Trip/p0.jpg"});
}

TEST_F(Upload, SharePagesCarryTheWholeLinkAndAreCounted) {
  AddPictures(1);
  Run([&] { Session().UploadAll(); });
  const QString link = Session().LinkUrl();
  ASSERT_TRUE(link.contains('&'));
  QStringList opened;
  // Connected after the run, so only the button clicks are collected.
  QObject::connect(&Session(), &TUploadSession::OpenUrl, [&](const QString& url) { opened << url; });
  const TShownDialog report = Dialog("Upload finished");
  for (const TTaskImageButton& button : report.Task.ImageButtons) button.OnClick();  // Facebook, Twitter, LinkedIn

  ASSERT_EQ(opened.size(), 3);
  const QUrl facebook(opened[0]), twitter(opened[1]), linkedin(opened[2]);
  EXPECT_EQ(facebook.host(), "www.facebook.com");
  EXPECT_EQ(facebook.path(), "/sharer.php");
  // Each share address decodes back to the whole link, '&' included, so the link must be encoded
  // inside the query rather than cut at its '&'.
  EXPECT_EQ(QUrlQuery(facebook).queryItemValue("u", QUrl::FullyDecoded), link);
  EXPECT_EQ(twitter.path(), "/intent/tweet");
  EXPECT_EQ(QUrlQuery(twitter).queryItemValue("source"), "velkora");
  EXPECT_EQ(QUrlQuery(twitter).queryItemValue("text", QUrl::FullyDecoded), "#velk Check out my new photos: " + link);
  EXPECT_EQ(linkedin.path(), "/shareArticle");
  EXPECT_EQ(QUrlQuery(linkedin).queryItemValue("mini"), "true");
  EXPECT_EQ(QUrlQuery(linkedin).queryItemValue("url", QUrl::FullyDecoded), link);
  EXPECT_EQ(Events("ShareOn"), (QStringList{"Facebook", "Twitter", "LinkedIn"}));
}

TEST_F(Upload, EndingTheUploadSideDuringARunStopsItWithoutWaitingForTheServer) {
  AddPictures(2);
  // The server holds each upload for 30 s, so the run is still in its first transfer when the
  // session ends.
  server.SetDelay(kUpload, std::chrono::seconds(30));
  ui.QueueTaskResult(TaskIdOK, "Trip");
  Session().UploadAll();
  ASSERT_TRUE(files->Uploading());
  while (server.Requests(kUpload).isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const auto start = std::chrono::steady_clock::now();
  // As the session ends them: the upload side, then the collection.
  uploads.reset();
  files.reset();
  // The transfer is aborted, not waited for: far below the server's 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
