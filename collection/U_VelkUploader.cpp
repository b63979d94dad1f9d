/*
 * Uploads the list's items whose Upload() is true to the chosen service on a background task, and
 * reports back on the list's thread. Start snapshots the entries and settings, then Run takes the
 * entries in order: each is resized, sent with a retry dialog on failure, and its result delivered
 * to the list through task.Deliver. Counters of successes, skips and errors build up for the
 * report. After any Dropbox success a share link for the album is requested. OnDone fires on the
 * list's thread after the run, unless this uploader is gone by then.
 */
#include "collection/U_VelkUploader.h"

#include "Common/U_BackgroundTask.h"
#include "Common/U_DebugLog.h"
#include "Common/U_PostToThread.h"
#include "Common/U_UserInterface.h"
#include "collection/U_UploadSession.h"
#include "collection/U_VelkFileList.h"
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

}  // namespace

// ---- the countdown ----------------------------------------------------------------------

QString TUploadCountdown::Footer(int seconds) {
  return QStringLiteral("Auto retry in %1 seconds").arg(seconds);
}

// Five ticks make one displayed second: fTicks 12 shows 2, and once fTicks is below 5 the quotient
// is 0 and the dialog presses Try Again itself.
void TUploadCountdown::Tick(ITaskDialogControl& dialog) {
  if (fTicks / 5 <= 0)
    dialog.ClickButton(kTryAgain);
  else
    dialog.SetFooter(Footer(fTicks / 5));
  --fTicks;
}

// Returns true only when the dialog closes with Try Again, pressed by the user or by the
// countdown; with canRetry false only OK is offered, so the result is false. The countdown is
// attached only when both canRetry and autoRetry hold.
bool TVelkUploader::UploadError(IUserInterface& ui, E_Service service, const QString& text,
                                const QString& errMsg, bool autoRetry, bool canRetry, int tickMs) {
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
  auto countdown = std::make_shared<TUploadCountdown>();
  if (canRetry && autoRetry) {
    spec.Footer = countdown->FirstFooter();
    spec.TimerIntervalMs = tickMs;
    spec.OnTimer = [countdown](ITaskDialogControl& dialog) { countdown->Tick(dialog); };
  }
  return ui.TaskDialog(spec).ModalResult == kTryAgain;
}

// ---- the run ----------------------------------------------------------------------------

TVelkUploader::TVelkUploader(TVelkFileList& files, TDropboxBase& dropbox)
    : fFiles(files), fDropbox(dropbox), fTasks(std::make_unique<TBackgroundTasks>(&files, "upload")) {}

// Cancel first, so a transfer in progress gets false from its progress callback before the wait
// below.
TVelkUploader::~TVelkUploader() {
  Cancel();
  fTasks.reset();  // stops the run and waits for it
}

bool TVelkUploader::Running() const { return fRunning; }

void TVelkUploader::Start() {
  fEntries.clear();
  for (int32_t i = 0; i < fFiles.Count(); ++i) {
    std::shared_ptr<TVelkFileItem> item = fFiles.SharedItem(i);
    // Items not marked for upload are left out; unloadable or already uploaded ones stay, so they
    // still take a position and count as skips.
    if (!item->Upload()) continue;
    fEntries.push_back({item, item->Filename(), item->FileTitleForUpload(), item->CannotLoad(),
                        item->AlreadyUploaded()});
  }
  fRun = {fFiles.OriginalSize(), fFiles.UploadWidth(), fFiles.UploadHeight(), fFiles.ImageQuality(),
          fFiles.UploadCount(),  fFiles.AlbumName(),   fFiles.Service()};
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

// Throttles progress: the start (done 0) and the end (done reaching total) always pass, others
// only once kWorkInterval has gone by since the last one sent. E.g. calls at 0, 10, 40 and 70 ms
// send at 0 and 70.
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
    if (!UploadOne(task, entry)) break;
  }
  // A single success is enough for the link.
  if (fSuccessCount > 0 && fRun.Service == svDropbox && !task.StopRequested()) {
    QString url;
    try {
      // A false result or an HTTP error leaves the folder URL unset; the run ends normally either
      // way.
      if (fDropbox.CreateShare(fRun.AlbumName, url))
        task.Deliver([&] { fFiles.UploadSession().SetDropboxFolderUrl(url); });
    } catch (const EHttpError& e) {
      // The pictures are up; the report says so, without a link.
      DebugLog(QStringLiteral("CreateShare: %1").arg(e.Message()));
    }
  }
}

// Returns false only to end the whole run, after a sent picture gets a non-JSON reply; skips and
// failures return true so the next entry is tried. The position counts skipped entries too, so
// "image 3 of 10" is the third entry taken.
bool TVelkUploader::UploadOne(const TTaskContext& task, const TEntry& entry) {
  TVelkFileItem* const item = entry.Item.get();
  const int32_t position = ++fPosition;
  if (entry.CannotLoad || entry.AlreadyUploaded) {
    ++fSkipCount;
    return true;
  }
  Line(1, QStringLiteral("Resizing image %1 of %2").arg(position).arg(fRun.UploadCount));
  Line(2, entry.FileTitleForUpload, true);
  if (OnProgressBar) OnProgressBar(0, 0);

  const TUploadPicture picture = MakeUploadPicture(
      entry.Filename, {fRun.OriginalSize, fRun.UploadWidth, fRun.UploadHeight, fRun.UploadGpsLocation},
      fRun.ImageQuality);
  // A picture that cannot be made counts as a skip, not an error, yet marks the run unsuccessful.
  if (!picture.Ok()) {
    DebugLog(QStringLiteral("Upload: %1 skipped: %2").arg(entry.Filename, picture.Error));
    ++fSkipCount;
    fSuccess = false;
    return true;
  }

  Line(1, QStringLiteral("Uploading image %1 of %2").arg(position).arg(fRun.UploadCount));
  if (fRun.Service != svDropbox) {
    ++fErrorCount;
    fSuccess = false;
    ShowError(task, QStringLiteral("Invalid service"));
    return true;
  }

  TDropboxUpload sent;
  // Sends until success, a stop, or no retry from the dialog; attempts 1 to 9 offer the countdown,
  // later ones only the buttons.
  for (int attempt = 1;; ++attempt) {
    sent = fDropbox.Upload(fRun.AlbumName, entry.FileTitleForUpload, picture.Jpeg,
                           [&](qint64 done, qint64 total) {
                             if (Stopping(task)) return false;
                             Work(item, done, total);
                             return true;
                           });
    if (sent.Success || Stopping(task) || !AskRetry(task, sent.ErrorText, attempt)) break;
  }

  if (sent.Success) {
    // A reply that is not Dropbox's metadata of the file: something else answered.
    const QJsonDocument reply = QJsonDocument::fromJson(sent.Reply.toUtf8());
    if (!reply.isObject()) {
      ++fErrorCount;
      fSuccess = false;
      // After a user Cancel the failure is counted but not shown.
      if (!fCancelled)
        ShowError(task, QStringLiteral("Error during upload: %1")
                            .arg(QStringLiteral("The server's answer is not JSON: %1").arg(sent.Reply.left(200))));
      return false;
    }
    ++fSuccessCount;
    const QString landed = reply.object().value(QLatin1String("path_display")).toString();
    // The rating is sent unless instant rating is on and VotesMe is not zero.
    task.Deliver([&] {
      item->SetWebStorage(landed);
      if (!fFiles.InstantRating() || item->VotesMe() == 0) fFiles.SendRating(item);
    });
  } else {
    ++fErrorCount;
    fSuccess = false;
  }
  return true;
}

// Also false when the delivery does not run or there is no owner window, which ends the retry
// loop.
bool TVelkUploader::AskRetry(const TTaskContext& task, const QString& errorText, int attempt) {
  bool retry = false;
  const E_Service service = fRun.Service;
  const int tickMs = CountdownTickMs;
  if (!task.Deliver([&] {
        if (IUserInterface* ui = fFiles.OwnerWindow())
          retry = UploadError(*ui, service, QString(), errorText, attempt < kAutoRetries, true, tickMs);
      }))
    return false;
  return retry;
}

void TVelkUploader::ShowError(const TTaskContext& task, const QString& message) {
  DebugLog(message);
  task.Deliver([&] {
    if (IUserInterface* ui = fFiles.OwnerWindow()) ui->MessageBox(message, QStringLiteral("Error"), TMsgIcon::Error);
  });
}
