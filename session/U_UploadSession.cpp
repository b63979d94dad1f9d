/*
 * Drives an upload run from the user's request to its report. The entry points mark which pictures
 * go up, then DoUpload checks the sign-in, the user's address and the album name before handing a
 * TVelkUploader the run. The worker's progress comes back as steps queued to the collection's
 * thread, and each step is dropped once its run is over. UploaderDone, called back on that thread,
 * clears the uploading flag, queues the statistics events, sends the album's entry and shows the
 * report, whose share buttons open pages built from the run's link. The Dropbox client is shared
 * with the worker, so its settings are reapplied only while no run is going, and each token change
 * is handed on as a copy.
 */
#include "session/U_UploadSession.h"

#include "Common/U_AlbumName.h"
#include "Common/U_DebugLog.h"
#include "Common/U_PostToThread.h"
#include "Common/U_ScreenCursor.h"
#include "Common/U_Services.h"
#include "Common/U_UserInterface.h"
#include "session/U_RatingClient.h"
#include "collection/U_VelkFileList.h"
#include "session/U_VelkUploader.h"
#include "online/U_StatsTracking.h"

#include <QDate>
#include <QThread>
#include <QUrl>

namespace {

// The value sent with the UploadType event; an enum value outside these three gives an empty
// string.
QString UploadTypeName(E_UploadType type) {
  switch (type) {
    case utCurrent: return QStringLiteral("Current");
    case utAll: return QStringLiteral("All");
    case utCustom: return QStringLiteral("Custom");
  }
  return {};
}

// A share page's address: each value encoded as a query component, so that a link's own
// "&" and "#" stay inside it.
QString SharePage(const QString& base, const char* path, std::initializer_list<std::pair<const char*, QString>> items) {
  // Trailing slashes are chopped so that exactly one slash joins base and path: " host// " with
  // "/sharer.php" gives "host/sharer.php".
  QString url = base.trimmed();
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  url += QLatin1String(path);
  // The first pair follows '?' and every later one '&'; keys go in as given, and only values are
  // encoded, so "a&b" becomes "a%26b".
  QChar separator = QLatin1Char('?');
  for (const auto& [key, value] : items) {
    url += separator + QLatin1String(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    separator = QLatin1Char('&');
  }
  return url;
}

// The report's details below the counts: each picture that failed or was skipped, with
// why, failures first; a long list ends with how many more there are.
QString ProblemList(const std::vector<TUploadProblem>& problems) {
  constexpr int kMaxLines = 25;
  QString text;
  // Two passes, failures (Skipped false) and then skips, each with its own counters, so each
  // section shows up to 25 lines of its own.
  for (const bool skipped : {false, true}) {
    int shown = 0, more = 0;
    for (const TUploadProblem& problem : problems) {
      if (problem.Skipped != skipped) continue;
      // The heading is written at the first matching problem only, so a section with no entries
      // has no heading at all.
      if (shown == 0 && more == 0) text += skipped ? QStringLiteral("\r\n\r\nSkipped:") : QStringLiteral("\r\n\r\nFailed:");
      // With 30 failures, 25 are listed and the section ends with "... and 5 more".
      if (shown < kMaxLines) {
        text += QStringLiteral("\r\n") + problem.FileTitle + QStringLiteral(": ") + problem.Reason;
        ++shown;
      } else {
        ++more;
      }
    }
    if (more > 0) text += QStringLiteral("\r\n... and %1 more").arg(more);
  }
  return text;
}

}  // namespace

// Replaces whatever OnUploadError the rating client held; without a user interface the hook
// answers false, so a failed vote is not retried.
TUploadSession::TUploadSession(TVelkFileList& files, TRatingClient& rating, IUserInterface* ui)
    : fFiles(files), fRating(rating), fUi(ui), fDropbox(ui) {
  fDropbox.OnTokensChanged = [this] { StoreTokens(); };
  // A vote sent along with an upload that fails asks as the upload's own requests do.
  rating.OnUploadError = [this](const QString& text, const QString& errMsg, bool autoRetry,
                                              bool canRetry) {
    // True only when the user picked Try Again, by hand or through the countdown.
    return fUi && TVelkUploader::UploadError(*fUi, fFiles.Settings().Service, text, errMsg, autoRetry, canRetry, CountdownTickMs);
  };
}

bool TUploadSession::Uploading() const { return fFiles.Uploading(); }

TUploadSession::~TUploadSession() = default;

// The copy is taken at once on the calling thread and kept alive by the shared pointer the step
// holds, so the signal carries the tokens as they were at this change, whatever the client does
// with them later.
void TUploadSession::StoreTokens() {
  // Copied on the thread that changed them, which goes on using the client.
  auto tokens = std::make_shared<TOAuthData>();
  tokens->CopyTokensFrom(fDropbox);
  const auto store = [this, tokens] {
    emit TokensChanged(*tokens);
  };
  // On the session's own thread the signal goes out at once; from any other thread it goes out
  // later, as a step posted to that thread.
  if (QThread::currentThread() == thread())
    store();
  else
    PostToThread(this, store);
}

void TUploadSession::ApplyDropboxSettings() {
  const TAppSettings& settings = fFiles.Settings();
  fDropbox.SetEndpoints(DropboxEndpoints(settings));
  fDropbox.SetClientId(settings.DropboxAppKey);
  fDropbox.SetClientSecret(settings.DropboxAppSecret);
}

// Hosts, app key and secret are read from the settings on every call, except while a run is going.
TDropboxBase& TUploadSession::Dropbox() {
  // A run uses the client on its own thread: its settings are not touched meanwhile.
  if (!fFiles.Uploading()) ApplyDropboxSettings();
  return fDropbox;
}

bool TUploadSession::HasLoginForService(E_Service service) {
  // Only whether an access token is present; whether Dropbox still accepts it is not checked here.
  return service == svDropbox && !fDropbox.AccessToken().isEmpty();
}

bool TUploadSession::CheckLogin(E_Service service, const QString&, const QString&) {
  // The user name and password are not used; when offline no network call is made at all.
  if (fRating.Offline()) return false;
  return service == svDropbox && Dropbox().Login(false);
}

// ---- starting a run ---------------------------------------------------------------------

void TUploadSession::UploadSetAll(bool value) {
  // Every picture of the collection, displayed or not.
  for (int32_t i = 0; i < fFiles.Count(); ++i) fFiles.GetItem(i)->SetUpload(value);
}

void TUploadSession::UploadAll(E_Service service) {
  // The type is set before DoUpload so that its UploadType event reports it.
  fUploadType = utAll;
  UploadSetAll(true);
  DoUpload(service);
}

void TUploadSession::UploadAll() { UploadAll(fFiles.Settings().Service); }

void TUploadSession::UploadCurrent(E_Service service) {
  fUploadType = utCurrent;
  UploadSetAll(false);
  // With no current file nothing is marked, and DoUpload then says "No files to upload."
  if (TVelkFileItem* item = fFiles.CurrentFile()) item->SetUpload(true);
  DoUpload(service);
}

void TUploadSession::UploadCurrent() { UploadCurrent(fFiles.Settings().Service); }

void TUploadSession::UploadRated(E_Service service) {
  // The wizard does the marking; without the callback, or when it is cancelled, no run starts and
  // the type stays as it was.
  if (!OnRateFilterForUpload || !OnRateFilterForUpload()) return;
  fUploadType = utCustom;
  DoUpload(service);
}

void TUploadSession::UploadRated() { UploadRated(fFiles.Settings().Service); }

void TUploadSession::Upload() { DoUpload(fFiles.Settings().Service); }

void TUploadSession::DoUpload(E_Service service) {
  // Returns before OnUploadBegin, so a refused call raises neither begin nor end.
  if (fFiles.Uploading()) return;  // one run at a time
  const QString serviceName = ServiceName(service);
  DebugLog(QStringLiteral("DoUpload(%1)").arg(serviceName));
  emit OnUploadBegin();
  fUploader.reset();  // the last run's worker has ended

  IUserInterface* const ui = fUi;
  // Each failed check just returns from this lambda; below, OnUploadEnd is raised whenever no run
  // was started, pairing the OnUploadBegin above.
  [&] {
    if (!ui) return;
    if (fFiles.UploadCount() == 0) {
      ui->MessageBox(QStringLiteral("No files to upload."), ApplicationTitle(), TMsgIcon::Warning);
      return;
    }
    // The chosen service is stored before signing in, so the calls without a service argument use
    // it next time.
    fFiles.Settings().Service = service;

    DebugLog(QStringLiteral("CheckLogin()"));
    SetScreenCursor(TScreenCursor::HourGlass);
    bool signedIn = false;
    try {
      signedIn = CheckLogin(service);
    } catch (const EHttpError& e) {
      // No answer at all: the run cannot start, and the user is told why.
      SetScreenCursor(TScreenCursor::Default);
      ui->MessageBox(QStringLiteral("Unable to connect to %1: %2").arg(QStringLiteral("Dropbox"), e.Message()),
                     ApplicationTitle(), TMsgIcon::Warning);
    }
    // Reached on both paths; the catch resets the cursor earlier so that its message box does not
    // show the hourglass.
    SetScreenCursor(TScreenCursor::Default);
    DebugLog(QStringLiteral("CheckLogin() End"));
    if (!signedIn) return;

    // No run without a valid address: when none is set the user is asked, and cancelling ends
    // here.
    if (!fRating.UserIdValid() &&
        !fRating.PromptForUser(QStringLiteral("To upload, please enter your email address:")))
      return;

    if (service == svDropbox) {
      // The folder's name (or the last run's album) comes back when the field is emptied.
      QString fallback = fRating.AlbumName().trimmed();
      // The format's quoted underscore is literal: an underscore, then the year, month and day as
      // eight digits.
      if (fallback.isEmpty()) fallback = QDate::currentDate().toString(QStringLiteral("'_'yyyyMMdd"));
      // Repeats until the entered name is valid or the user cancels. Validity is judged on the
      // text as entered, while an empty entry stores the fallback, which the next round's field
      // then shows.
      for (;;) {
        TTaskDialogSpec album;
        album.Caption = ApplicationTitle();
        album.Title = QStringLiteral("Specify an album name");
        album.Content = QStringLiteral("Album name:");
        album.Icon = TMsgIcon::Question;
        album.HasInput = true;
        album.InputText = fRating.AlbumName();
        album.OkCancel = true;
        const TTaskDialogResult answer = ui->TaskDialog(album);
        if (answer.ModalResult != TaskIdOK) return;
        // Blanks around a name are no part of a folder's name on Dropbox.
        const QString name = answer.InputText.trimmed();
        fRating.SetAlbumName(name.isEmpty() ? fallback : name);
        if (IsValidAlbumName(name, *ui)) break;
      }
    }

    // Set before the worker is made, so Dropbox() below leaves the client's settings as CheckLogin
    // applied them.
    fFiles.SetUploading(true);
    QueueEvent(QStringLiteral("UploadService"), serviceName);
    QueueEvent(QStringLiteral("UploadCount"), QString::number(fFiles.UploadCount()));
    QueueEvent(QStringLiteral("UploadType"), UploadTypeName(fUploadType));
    FlushEvents();

    // May give no dialog; every progress step is then dropped by its check in onThisRun.
    fProgressDialog = ui->CreateProgressDialog();
    if (fProgressDialog) {
      fProgressDialog->SetTitle(QStringLiteral("Upload"));
      fProgressDialog->SetLine(1, QStringLiteral("Connecting..."), false);
      fProgressDialog->Start();
    }

    // Cleared so that a run that makes no share leaves no link from the last run.
    fDropboxFolderUrl.clear();
    fUploader = std::make_unique<TVelkUploader>(fFiles, fRating, Dropbox(), fUi);
    fUploader->CountdownTickMs = CountdownTickMs;
    TVelkUploader* const uploader = fUploader.get();
    // The worker reports from its thread; the dialog is told on this one, and only while
    // it still belongs to that worker's run.
    const auto onThisRun = [this, uploader](std::function<void()> step) {
      PostToThread(&fFiles, [this, uploader, step = std::move(step)] {
        if (fUploader.get() == uploader && fFiles.Uploading() && fProgressDialog) step();
      });
    };
    uploader->OnProgressLine = [=, this](int line, const QString& text, bool compact) {
      onThisRun([=, this] { fProgressDialog->SetLine(line, text, compact); });
    };
    uploader->OnProgressBar = [=, this](qint64 done, qint64 total) {
      onThisRun([=, this] { fProgressDialog->SetProgress(done, total); });
    };
    uploader->OnWork = [=, this](TVelkFileItem* item, qint64 done, qint64 total) {
      // Read on the worker's thread when the report is made, so the line shows the picture number
      // of that moment rather than when the step runs.
      const int32_t position = uploader->Position();
      onThisRun([=, this] {
        if (item) {
          fProgressDialog->SetLine(
              1, QStringLiteral("Uploading image %1 of %2").arg(position).arg(fFiles.UploadCount()), false);
          fProgressDialog->SetLine(2, item->FileTitleForUpload(), true);
          fProgressDialog->SetProgress(done, total);
        }
        // The dialog's Cancel button is polled only here, so it takes effect at the next transfer
        // progress report.
        if (fProgressDialog->HasUserCancelled()) uploader->Cancel();
      });
    };
    // Arrives as a step posted to the collection's thread, not on the worker's.
    uploader->OnDone = [this] { UploaderDone(); };
    uploader->Start(fImageQuality);
  }();

  // When a run did start, OnUploadEnd comes later, from UploaderDone.
  if (!fFiles.Uploading()) emit OnUploadEnd();
  DebugLog(QStringLiteral("DoUpload(%1) End").arg(serviceName));
}

// ---- the end of a run -------------------------------------------------------------------

void TUploadSession::UploaderDone() {
  // The worker has ended; it is freed at the next run or with this session.
  const TVelkUploader& done = *fUploader;
  // Cleared first: late progress steps are dropped from now on, and Dropbox() may apply the
  // settings again.
  fFiles.SetUploading(false);
  fDropboxFolderUrl = done.FolderUrl();
  if (fProgressDialog) {
    fProgressDialog->Stop();
    fProgressDialog.reset();
  }
  emit OnUploadEnd();

  // Statistics are reloaded and the file change raised even for a cancelled run.
  fRating.LoadStats(fFiles.Path());
  fFiles.DoFileChanged();

  // A cancelled run only sends its result event: no album entry and no report.
  if (done.Cancelled()) {
    QueueEvent(QStringLiteral("UploadResult"), QStringLiteral("Cancelled"));
    FlushEvents();
    return;
  }
  // Judged against the marked count: with 10 marked, 10 sent gives "Success" and 10 errors
  // "Failed"; 7 sent with 2 errors gives "Success+Errors"; 8 sent with 2 skipped and no error
  // sends no result event.
  const int32_t marked = fFiles.UploadCount();
  QString result;
  if (done.SuccessCount() == marked)
    result = QStringLiteral("Success");
  else if (done.ErrorCount() == marked)
    result = QStringLiteral("Failed");
  else if (done.SuccessCount() > 0 && done.ErrorCount() > 0)
    result = QStringLiteral("Success+Errors");
  if (!result.isEmpty()) {
    QueueEvent(QStringLiteral("UploadResult"), result);
    FlushEvents();
  }

  const bool anySent = done.SuccessCount() > 0;
  // The album's entry goes out only for a successful run that sent at least one picture.
  if (done.Success() && anySent) SendAlbumInfo();
  ShowReport(done.Success(), anySent);
}

void TUploadSession::SendAlbumInfo() {
  QString reply;
  // A service other than Dropbox is sent as "unknown" with no link; success ends silently, a
  // failure shows the reply text.
  const bool dropbox = fFiles.Settings().Service == svDropbox;
  if (fRating.SendAlbumInfo(dropbox ? QStringLiteral("Dropbox") : QStringLiteral("unknown"),
                                          dropbox ? fDropboxFolderUrl : QString(), fRating.AlbumName(), reply))
    return;
  if (IUserInterface* ui = fUi)
    ui->MessageBox(QStringLiteral("Updating album info failed: ") + reply, ApplicationTitle(), TMsgIcon::Warning);
}

void TUploadSession::ShowReport(bool success, bool anySent) {
  IUserInterface* const ui = fUi;
  const TVelkUploader& done = *fUploader;
  TTaskDialogSpec report;
  report.Caption = ApplicationTitle();
  report.Title = anySent ? QStringLiteral("Upload finished") : QStringLiteral("Upload failed");
  // Nothing sent is no success, even when every picture was skipped without an error.
  if (success && anySent) {
    report.Icon = TMsgIcon::Information;
    report.Content = QStringLiteral("Your images have been uploaded successfully.");
  } else {
    report.Icon = TMsgIcon::Warning;
    report.Content = anySent ? QStringLiteral("Your images have been uploaded with some errors.")
                             : QStringLiteral("Your images could not be uploaded.");
  }
  // Only Dropbox replaces the link, so for another service the report keeps the last one shown.
  if (fFiles.Settings().Service == svDropbox) fLinkUrl = fDropboxFolderUrl;
  // Without a link there is nothing to look at, share or keep in the history.
  if (anySent && fLinkUrl.isEmpty())
    report.Content += done.SignedOut()
                          ? QStringLiteral("\r\n\r\nNo shared link was made: Velkora is no longer signed in to "
                                           "Dropbox. Sign in and share the album again to get one.")
                          : QStringLiteral("\r\n\r\nDropbox gave no shared link for the album this time.");
  if (anySent && !fLinkUrl.isEmpty()) {
    QString error;
    // A history that could not be saved is only logged; the report is still shown.
    if (!fUrlHistory.Add(fLinkUrl, &error))
      DebugLog(QStringLiteral("The link history could not be saved: %1").arg(error));
    report.Content += QStringLiteral("\r\n\r\nCheck them out here:");
    report.Link = {fLinkUrl, fLinkUrl};
    report.CustomLabel = QStringLiteral("Share on:");
    // The buttons read fLinkUrl when clicked, so they share the link this report shows.
    report.ImageButtons = {{QStringLiteral("facebook"), QStringLiteral("Facebook"), [this] { ShareOnFacebook(); }},
                           {QStringLiteral("twitter"), QStringLiteral("Twitter"), [this] { ShareOnTwitter(); }},
                           {QStringLiteral("linkedin"), QStringLiteral("LinkedIn"), [this] { ShareOnLinkedIn(); }}};
  }
  // Counts of 3, 1 and 2 give "3 successful", "1 skipped" and "2 failed" on three lines, followed
  // by the problem list.
  report.ExpandedText = QStringLiteral("%1 successful\r\n%2 skipped\r\n%3 failed")
                            .arg(done.SuccessCount())
                            .arg(done.SkipCount())
                            .arg(done.ErrorCount()) +
                        ProblemList(done.Problems());
  report.ExpandButtonCaption = QStringLiteral("Show Details");
  report.CollapseButtonCaption = QStringLiteral("Hide Details");
  report.Buttons = {{TaskIdOK, QStringLiteral("OK")}};
  report.AllowCancel = true;
  // Without a user interface the report is built but never shown.
  if (ui) ui->TaskDialog(report);
}

// ---- the share panel --------------------------------------------------------------------

bool TUploadSession::EnsureService() {
  // With AlwaysAskForService the dialog appears once even when a service is set; after that it
  // repeats while no service is chosen, and any cancel ends with false.
  if (fFiles.Settings().AlwaysAskForService && (!OnChooseService || !OnChooseService())) return false;
  while (fFiles.Settings().Service == svNone)
    if (!OnChooseService || !OnChooseService()) return false;
  return true;
}

void TUploadSession::ShareThisImage() {
  if (EnsureService()) UploadCurrent();
}

void TUploadSession::ShareCustomFilter() {
  if (EnsureService()) UploadRated();
}

void TUploadSession::ShareWholeFolder() {
  bool filtered = false;
  // The question is asked only when a filter hides some pictures.
  if (fFiles.FilterActive() && fFiles.DisplayCount() < fFiles.Count()) {
    IUserInterface* const ui = fUi;
    if (!ui) return;
    // Button ids of this dialog; any other answer, Cancel or closing it, ends without a run.
    constexpr int kAll = 100, kFiltered = 101;
    TTaskDialogSpec which;
    which.Caption = QStringLiteral("Upload");
    which.Title = QStringLiteral("Which photos to upload");
    which.Content = QStringLiteral("A filter is currently active. Which photos do you want to upload?");
    which.Icon = TMsgIcon::Question;
    which.CommandLinks = true;
    which.Buttons = {{kAll, QStringLiteral("All photos (%1)").arg(fFiles.Count())},
                     {kFiltered, QStringLiteral("Filtered photos (%1)").arg(fFiles.DisplayCount())},
                     {TaskIdCancel, QStringLiteral("Cancel")}};
    const int answer = ui->TaskDialog(which).ModalResult;
    if (answer != kAll && answer != kFiltered) return;
    filtered = answer == kFiltered;
    // Marks exactly the displayed pictures, which Upload() then takes as they are; the answer
    // "all" goes through UploadAll, which marks every picture itself.
    if (filtered) {
      UploadSetAll(false);
      for (int32_t i = 0; i < fFiles.DisplayCount(); ++i) fFiles.DisplayItem(i)->SetUpload(true);
    }
  }
  // Asked after the choice of pictures, so a cancel here leaves the filtered marks set.
  if (!EnsureService()) return;
  if (filtered)
    Upload();
  else
    UploadAll();
}

// ---- the share pages --------------------------------------------------------------------

void TUploadSession::OpenSharePage(const QString& url, const QString& serviceName) {
  // Opening the page is left to whoever is connected to OpenUrl; the ShareOn event is queued
  // either way.
  emit OpenUrl(url);
  QueueEvent(QStringLiteral("ShareOn"), serviceName);
  FlushEvents();
}

void TUploadSession::ShareOnTwitter() {
  // The link is appended to the tweet's text, and the whole text is encoded as one value.
  OpenSharePage(SharePage(fFiles.Settings().TwitterUrl, "/intent/tweet",
                          {{"source", QStringLiteral("velkora")},
                           {"text", QStringLiteral("#velk Check out my new photos: ") + fLinkUrl}}),
                QStringLiteral("Twitter"));
}

void TUploadSession::ShareOnFacebook() {
  OpenSharePage(SharePage(fFiles.Settings().FacebookUrl, "/sharer.php", {{"u", fLinkUrl}}),
                QStringLiteral("Facebook"));
}

void TUploadSession::ShareOnLinkedIn() {
  OpenSharePage(SharePage(fFiles.Settings().LinkedInUrl, "/shareArticle",
                          {{"mini", QStringLiteral("true")}, {"url", fLinkUrl}}),
                QStringLiteral("LinkedIn"));
}
