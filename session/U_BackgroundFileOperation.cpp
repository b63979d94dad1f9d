/*
 * Runs one copy, move or clean as a background task while this thread watches it. The work writes
 * its progress into a TShared that a timer on this thread copies every PollMs into the progress
 * window, and both sides read the same cancel flag. A replace question goes through the task's
 * Deliver to be asked on this thread. When the work ends, Finished is delivered here: a last poll,
 * teardown, the caller's follow-up, then the report. ShutDown cancels the task and waits for it.
 */
#include "session/U_BackgroundFileOperation.h"

#include "Common/U_DebugLog.h"
#include "session/U_ReplaceQuestion.h"

#include <QLocale>
#include <QTimer>
#include <atomic>
#include <mutex>

// What the working thread and this one share: the progress (under the lock) and the
// user's cancel.
struct TBackgroundFileOperation::TShared {
  std::mutex Lock;
  TFileOperationProgress Progress;
  // Atomic because this thread sets it and the worker reads it without taking Lock.
  std::atomic<bool> CancelRequested{false};
};

namespace {

// The work's side: stops on the user's cancel and at shutdown, asks through the owner's
// thread, and leaves the progress for the owner's timer to show.
class TWorkerHost : public IFileOperationHost {
public:
  TWorkerHost(const TTaskContext& task, std::shared_ptr<TBackgroundFileOperation::TShared> shared,
              std::function<TReplaceDecision(const QString&, const QString&)> ask)
      : fTask(task), fShared(std::move(shared)), fAsk(std::move(ask)) {}

  // The work stops on either the user's cancel or the task's own stop, which ShutDown requests
  // through fTasks.Cancel.
  bool StopRequested() override { return fShared->CancelRequested || fTask.StopRequested(); }
  TReplaceDecision AskReplace(const QString& existing, const QString& incoming) override {
    TReplaceDecision decision = TReplaceDecision::Cancel;
    // At shutdown the question is never shown: stopping keeps the file that is there.
    if (!fTask.Deliver([&] { decision = fAsk(existing, incoming); })) return TReplaceDecision::Cancel;
    // Read only after Deliver returned true, relying on the delivered lambda having run and set
    // decision by then.
    return decision;
  }
  void Progress(const TFileOperationProgress& progress) override {
    // The whole struct is replaced under the lock, so Poll's copy never mixes fields of two
    // reports.
    const std::lock_guard guard(fShared->Lock);
    fShared->Progress = progress;
  }

private:
  const TTaskContext& fTask;
  std::shared_ptr<TBackgroundFileOperation::TShared> fShared;
  std::function<TReplaceDecision(const QString&, const QString&)> fAsk;
};

// Gives the progress window's title and the debug log's name for the operation.
QString Title(TFileOperationKind kind) {
  switch (kind) {
    case TFileOperationKind::Copy: return QStringLiteral("Copying pictures");
    case TFileOperationKind::Move: return QStringLiteral("Moving pictures");
    case TFileOperationKind::Clean: return QStringLiteral("Moving pictures to the trash");
  }
  // Reached only by a value outside the three kinds; the title is then empty.
  return {};
}

}  // namespace

TBackgroundFileOperation::TBackgroundFileOperation(IUserInterface& ui, QObject* parent)
    : QObject(parent), fUi(ui), fPollTimer(new QTimer(this)) {
  fPollTimer->setInterval(PollMs);
  connect(fPollTimer, &QTimer::timeout, this, [this] { Poll(); });
}

TBackgroundFileOperation::~TBackgroundFileOperation() { ShutDown(TBackgroundTasks::DefaultWaitMs); }

// Sets the cancel flag first so the work stops at its next block, then cancels and waits for the
// task. The rest repeats Finished's teardown, so the object ends idle whether or not Finished ran.
void TBackgroundFileOperation::ShutDown(int timeoutMs) {
  if (fShared) fShared->CancelRequested = true;
  fTasks.Cancel();
  fTasks.Wait(timeoutMs);
  fPollTimer->stop();
  if (fProgress) fProgress->Stop();
  fProgress.reset();
  fRunning = false;
}

bool TBackgroundFileOperation::Start(TFileOperationKind kind, const QStringList& pictures, const QString& folder,
                                     std::function<void(const TFileOperationResult&)> afterwards,
                                     bool quietOnSuccess) {
  // Refused after ShutDown too, since the cancelled tasks take no new work.
  if (fRunning || fTasks.Cancelled()) return false;
  fRunning = true;
  fKind = kind;
  fQuiet = quietOnSuccess;
  fSilent = false;
  fAfterwards = std::move(afterwards);
  // A fresh TShared per run; the worker holds its own pointer, so a late write from an old run
  // cannot reach a new run's progress.
  fShared = std::make_shared<TShared>();
  fQuestion = std::make_unique<TReplaceQuestion>(fUi, kind == TFileOperationKind::Move);
  DebugLog(QStringLiteral("File operation %1 of %2 picture(s) to \"%3\"")
               .arg(Title(kind))
               .arg(pictures.size())
               .arg(folder));

  fProgress = fUi.CreateProgressDialog();
  if (fProgress) {
    fProgress->SetTitle(Title(kind));
    fProgress->SetLine(1, QStringLiteral("Preparing..."), false);
    fProgress->SetProgress(0, 0);
    fProgress->Start();
  }
  // Emptied lines and -1 differ from anything real, so the first Poll pushes every line and the
  // bar.
  for (QString& line : fShownLines) line.clear();
  fShownBytes = -1;
  fClock.start();
  fPollTimer->start();
  emit RunningChanged(true);

  // The work gets the list and the folder as values: it reads nothing of the collection,
  // which may be refilled meanwhile.
  fTasks.Start([this, shared = fShared, kind, pictures, folder](const TTaskContext& task) {
    TWorkerHost host(task, shared, [this](const QString& existing, const QString& incoming) {
      return fQuestion->Ask(existing, incoming);
    });
    const TFileOperationResult result = RunFileOperation(kind, pictures, folder, host);
    if (!result.Ok) DebugLog(QStringLiteral("File operation ended: %1").arg(result.Cancelled ? "cancelled" : result.Error));
    // The result is copied into the delivered lambda, so Finished runs on this thread after the
    // worker has returned.
    task.Deliver([this, result] { Finished(result); });
  });
  return true;
}

void TBackgroundFileOperation::Cancel(bool quiet) {
  if (!fRunning) return;
  if (fShared) fShared->CancelRequested = true;
  // Sticky: once a quiet cancel arrives, a later plain cancel still shows no report.
  fSilent = fSilent || quiet;
}

void TBackgroundFileOperation::Poll() {
  if (!fRunning || !fShared) return;
  TFileOperationProgress p;
  {
    const std::lock_guard guard(fShared->Lock);
    p = fShared->Progress;
  }
  if (!fProgress) return;
  // The window's Cancel is a plain cancel, so its report is still shown.
  if (fProgress->HasUserCancelled()) Cancel();
  // Pictures is zero until the work has counted its families, so the window keeps "Preparing...".
  if (p.Pictures == 0) return;
  const QLocale locale;
  QString amount = QStringLiteral("%1 of %2").arg(locale.formattedDataSize(p.BytesDone),
                                                  locale.formattedDataSize(p.BytesTotal));
  // The speed of the bytes written; renames and the trash write none.
  const qint64 ms = fClock.elapsed();
  // Needs half a second of timing; for example 50,000,000 bytes copied in 2,000 ms shows
  // 25,000,000 bytes per second.
  if (p.BytesCopied > 0 && ms >= 500)
    amount += QStringLiteral(", %1/s").arg(locale.formattedDataSize(p.BytesCopied * 1000 / ms));
  if (fShared->CancelRequested) amount = QStringLiteral("Cancelling...");
  const QString lines[3] = {
      QStringLiteral("Picture %1 of %2").arg(std::min(p.Picture, p.Pictures)).arg(p.Pictures), p.File, amount};
  // Told only what changed: the window repaints no more than it must.
  for (int i = 0; i < 3; ++i) {
    if (lines[i] == fShownLines[i]) continue;
    fShownLines[i] = lines[i];
    fProgress->SetLine(i + 1, lines[i], i == 1);
  }
  // The bar is set only when the byte count moved.
  if (p.BytesDone != fShownBytes) {
    fShownBytes = p.BytesDone;
    fProgress->SetProgress(p.BytesDone, p.BytesTotal);
  }
}

void TBackgroundFileOperation::Finished(const TFileOperationResult& result) {
  // One last poll so the window shows the final counts before it stops.
  Poll();
  fPollTimer->stop();
  if (fProgress) fProgress->Stop();
  fProgress.reset();
  fQuestion.reset();
  fLastResult = result;
  fRunning = false;
  // Moved out and cleared before the call: fRunning is already false, so the follow-up may Start
  // another operation, and that Start's new follow-up is not overwritten or destroyed by this one.
  const std::function<void(const TFileOperationResult&)> afterwards = std::move(fAfterwards);
  fAfterwards = nullptr;
  if (afterwards) afterwards(result);
  const TFileOperationReport report = ReportFileOperation(fKind, result, fQuiet);
  if (!fSilent && !report.Text.isEmpty()) fUi.MessageBox(report.Text, ApplicationTitle(), report.Icon);
  fSilent = false;
  // Sent last, after the follow-up and any report.
  emit RunningChanged(false);
}
