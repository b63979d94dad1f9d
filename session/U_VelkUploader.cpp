#include "session/U_VelkUploader.h"

#include "Common/U_BackgroundTask.h"
#include "Common/U_DebugLog.h"
#include "Common/U_PostToThread.h"
#include "Common/U_UserInterface.h"
#include "collection/U_VelkFileList.h"
#include "session/U_RatingClient.h"
#include "loading/U_UploadPicture.h"
#include "online/U_Dropbox.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kTryAgain = 100;
constexpr int kCancel = 101;
// Attempts after which only the buttons remain.
constexpr int kAutoRetries = 10;
// Progress of a transfer goes out at most this often, and at its end.
constexpr auto kWorkInterval = std::chrono::milliseconds(50);

// An answer that the same request can never turn into a success: a refused path or name,
// a full account, a malformed request. A refused token (401) is the sign-in's business;
// "too many requests" (429) and a request time-out (408) pass with time.
bool Hopeless(const TDropboxUpload& sent) {
  return sent.StatusCode >= 400 && sent.StatusCode < 500 && sent.StatusCode != 401 && sent.StatusCode != 408 &&
         sent.StatusCode != 429;
}

QString Seconds(int n) { return n == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(n); }

}  // namespace

// ---- the countdown ----------------------------------------------------------------------

QString TUploadCountdown::Footer(int seconds) {
  return QStringLiteral("Auto retry in %1 seconds").arg(seconds);
}

void TUploadCountdown::Tick(ITaskDialogControl& dialog) {
  if (fTicks / 5 <= 0)
    dialog.ClickButton(kTryAgain);
  else
    dialog.SetFooter(Footer(fTicks / 5));
  --fTicks;
}

bool TVelkUploader::UploadError(IUserInterface& ui, E_Service service, const QString& text,
                                const QString& errMsg, bool autoRetry, bool canRetry, int tickMs,
                                int countdownSeconds) {
  TTaskDialogSpec spec;
  spec.Caption = ApplicationTitle();
  spec.Title = QStringLiteral("Upload problem");
  spec.Content = !text.isEmpty()
                     ? text
                     : QStringLiteral("There was a problem uploading to the %1 server.")
                               .arg(service == svDropbox ? QStringLiteral("Dropbox") : QString()) +
                           QStringLiteral("\r\n\r\nCheck your internet connection and try again, or cancel the "
                                          "upload, and try again later.");
  spec.ExpandedText = errMsg;
  spec.ExpandButtonCaption = QStringLiteral("Details");
  spec.Icon = TMsgIcon::Warning;
  spec.AllowCancel = true;
  if (canRetry) {
    spec.Buttons = {{kTryAgain, QStringLiteral("Try Again")}, {kCancel, QStringLiteral("Cancel")}};
    spec.DefaultButton = kTryAgain;
  } else {
    spec.OkCancel = false;
    spec.Buttons = {{TaskIdOK, QStringLiteral("OK")}};
  }
  auto countdown = std::make_shared<TUploadCountdown>(std::max(0, countdownSeconds));
  if (canRetry && autoRetry) {
    spec.Footer = countdown->FirstFooter();
    spec.TimerIntervalMs = tickMs;
    spec.OnTimer = [countdown](ITaskDialogControl& dialog) { countdown->Tick(dialog); };
  }
  return ui.TaskDialog(spec).ModalResult == kTryAgain;
}

// ---- the run ----------------------------------------------------------------------------

TVelkUploader::TVelkUploader(TVelkFileList& files, TRatingClient& rating, TDropboxBase& dropbox,
                             IUserInterface* ui)
    : fFiles(files), fRating(rating), fDropbox(dropbox), fUi(ui), fTasks(std::make_unique<TBackgroundTasks>(&files, "upload")) {}

TVelkUploader::~TVelkUploader() {
  Cancel();
  fTasks.reset();  // stops the run and waits for it
}

bool TVelkUploader::Running() const { return fRunning; }

std::vector<TUploadProblem> TVelkUploader::Problems() const {
  std::lock_guard lock(fProblemsLock);
  return fProblems;
}

void TVelkUploader::Problem(const TEntry& entry, bool skipped, const QString& reason) {
  DebugLog(QStringLiteral("Upload: %1 %2: %3").arg(entry.Filename, skipped ? "skipped" : "failed", reason));
  std::lock_guard lock(fProblemsLock);
  fProblems.push_back({entry.FileTitleForUpload, skipped, reason});
}

void TVelkUploader::Start(int32_t imageQuality) {
  fEntries.clear();
  for (int32_t i = 0; i < fFiles.Count(); ++i) {
    std::shared_ptr<TVelkFileItem> item = fFiles.SharedItem(i);
    if (!item->Upload()) continue;
    fEntries.push_back({item, item->Filename(), item->FileTitleForUpload(), item->CannotLoad(),
                        item->AlreadyUploaded()});
  }
  fRun = {fFiles.Settings().OriginalSize, fFiles.Settings().UploadWidth, fFiles.Settings().UploadHeight, imageQuality,
          fFiles.UploadCount(),  fRating.AlbumName(),   fFiles.Settings().Service};
  fRun.UploadGpsLocation = fFiles.Settings().UploadGpsLocation;
  fRunning = true;
  fTasks->Start([this](const TTaskContext& task) {
    Run(task);
    fRunning = false;
    // Not waited for: the end notification shows the report and then frees this worker.
    // It is dropped when the worker is gone first.
    PostToThread(&fFiles, [this, alive = std::weak_ptr<int>(fAlive)] {
      if (alive.lock() && OnDone) OnDone();
    });
  });
}

// The run notices at its next progress event. Its stop token is kept for the program's
// end: a run cancelled by the user still delivers its last steps (the shared link).
void TVelkUploader::Cancel() { fCancelled = true; }

bool TVelkUploader::Stopping(const TTaskContext& task) const { return fCancelled || task.StopRequested(); }

void TVelkUploader::Line(int line, const QString& text, bool compactPath) {
  if (OnProgressLine) OnProgressLine(line, text, compactPath);
}

void TVelkUploader::Work(TVelkFileItem* item, qint64 done, qint64 total) {
  const auto now = std::chrono::steady_clock::now();
  if (done != 0 && done < total && now - fLastWork < kWorkInterval) return;
  fLastWork = now;
  if (OnWork) OnWork(item, done, total);
}

void TVelkUploader::Run(const TTaskContext& task) {
  fPosition = 0;
  for (const TEntry& entry : fEntries) {
    if (Stopping(task)) break;
    if (fSignedOut) {
      // Without a sign-in nothing more can go up; the report names what was left.
      ++fPosition;
      ++fSkipCount;
      fSuccess = false;
      Problem(entry, true, QStringLiteral("not sent: not signed in to Dropbox"));
      continue;
    }
    if (!UploadOne(task, entry)) break;
  }
  if (fSuccessCount > 0 && fRun.Service == svDropbox && !fSignedOut && !task.StopRequested()) {
    QString url;
    try {
      if (fDropbox.CreateShare(fRun.AlbumName, url))
        fFolderUrl = url;
    } catch (const EHttpError& e) {
      // The pictures are up; the report says so, without a link.
      DebugLog(QStringLiteral("CreateShare: %1").arg(e.Message()));
    }
  }
}

bool TVelkUploader::UploadOne(const TTaskContext& task, const TEntry& entry) {
  TVelkFileItem* const item = entry.Item.get();
  const int32_t position = ++fPosition;
  if (entry.CannotLoad || entry.AlreadyUploaded) {
    ++fSkipCount;
    Problem(entry, true, entry.CannotLoad ? QStringLiteral("the viewer could not load it")
                                          : QStringLiteral("already uploaded"));
    return true;
  }
  Line(1, QStringLiteral("Resizing image %1 of %2").arg(position).arg(fRun.UploadCount));
  Line(2, entry.FileTitleForUpload, true);
  if (OnProgressBar) OnProgressBar(0, 0);

  const TUploadPicture picture = MakeUploadPicture(
      entry.Filename, {fRun.OriginalSize, fRun.UploadWidth, fRun.UploadHeight, fRun.UploadGpsLocation},
      fRun.ImageQuality);
  if (!picture.Ok()) {
    Problem(entry, true, picture.Error.isEmpty() ? QStringLiteral("it could not be read") : picture.Error);
    ++fSkipCount;
    fSuccess = false;
    return true;
  }

  Line(1, QStringLiteral("Uploading image %1 of %2").arg(position).arg(fRun.UploadCount));
  if (fRun.Service != svDropbox) {
    ++fErrorCount;
    fSuccess = false;
    Problem(entry, false, QStringLiteral("Invalid service"));
    ShowError(task, QStringLiteral("Invalid service"));
    return true;
  }

  TDropboxUpload sent;
  QString reason;  // why the picture did not go up
  for (int attempt = 1;; ++attempt) {
    sent = fDropbox.Upload(fRun.AlbumName, entry.FileTitleForUpload, picture.Jpeg,
                           [&](qint64 done, qint64 total) {
                             if (Stopping(task)) return false;
                             Work(item, done, total);
                             return true;
                           });
    if (sent.Success) break;
    reason = sent.Reason();
    if (Stopping(task)) {
      reason = QStringLiteral("cancelled");
      break;
    }
    if (sent.NeedsSignIn) {
      if (AskSignIn(task)) continue;  // the same picture again, with the new token
      fSignedOut = true;
      reason = QStringLiteral("Dropbox no longer accepts the sign-in (%1)").arg(sent.Reason());
      break;
    }
    // Asking again cannot help: the picture failed, with Dropbox's reason, and the run goes on.
    if (Hopeless(sent)) {
      reason = QStringLiteral("Dropbox refused it (%1)").arg(sent.Reason());
      break;
    }
    if (!AskRetry(task, sent, attempt)) break;
  }

  if (sent.Success) {
    // A reply that is not Dropbox's metadata of the file: something else answered.
    const QJsonDocument reply = QJsonDocument::fromJson(sent.Reply.toUtf8());
    if (!reply.isObject()) {
      ++fErrorCount;
      fSuccess = false;
      Problem(entry, false, QStringLiteral("the server's answer is not Dropbox's"));
      if (!fCancelled)
        ShowError(task, QStringLiteral("Error during upload: %1")
                            .arg(QStringLiteral("The server's answer is not JSON: %1").arg(sent.Reply.left(200))));
      return false;
    }
    ++fSuccessCount;
    const QString landed = reply.object().value(QLatin1String("path_display")).toString();
    task.Deliver([&] {
      item->SetWebStorage(landed);
      if (!fFiles.Settings().InstantRating || item->VotesMe() == 0) fRating.SendRating(item);
    });
  } else {
    ++fErrorCount;
    fSuccess = false;
    Problem(entry, false, reason);
  }
  return true;
}

bool TVelkUploader::AskRetry(const TTaskContext& task, const TDropboxUpload& sent, int attempt) {
  bool retry = false;
  const E_Service service = fRun.Service;
  const int tickMs = CountdownTickMs;
  // The wait Dropbox asked for, where it asked for one, is the countdown's.
  const int seconds = sent.RetryAfter >= 0 ? sent.RetryAfter : TUploadCountdown::DefaultSeconds;
  QString text;
  if (sent.StatusCode == 429)
    text = QStringLiteral("Dropbox is busy and asked to wait %1 before the next upload.\r\n\r\n"
                          "The upload goes on by itself then, or cancel the upload, and try again later.")
               .arg(Seconds(seconds));
  if (!task.Deliver([&] {
        if (IUserInterface* ui = fUi)
          retry = UploadError(*ui, service, text, sent.ErrorText, attempt < kAutoRetries, true, tickMs, seconds);
      }))
    return false;
  return retry;
}

bool TVelkUploader::AskSignIn(const TTaskContext& task) {
  if (fSignInAsked) return false;
  fSignInAsked = true;
  bool signedIn = false;
  task.Deliver([&] {
    signedIn = fDropbox.Login(true, QStringLiteral("Your Dropbox sign-in has ended and could not be renewed. "
                                                   "Sign in again to go on with the upload."));
  });
  return signedIn;
}

void TVelkUploader::ShowError(const TTaskContext& task, const QString& message) {
  DebugLog(message);
  task.Deliver([&] {
    if (IUserInterface* ui = fUi) ui->MessageBox(message, QStringLiteral("Error"), TMsgIcon::Error);
  });
}
