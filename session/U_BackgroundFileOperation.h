#pragma once
// A copy, move or clean on a thread of its own, while the window stays usable: a modeless
// progress window shows the picture, the file, the bytes and the speed, and its Cancel
// stops the work (a picture half copied is taken back). A question whether to replace a
// file is asked on the user-interface thread while the work waits for the answer. When the
// work has ended, the caller's follow-up runs (a reload of the folder), then the report.
//
// One operation at a time: the main window keeps a single instance and refuses a second
// start while one runs.

#include "Common/U_BackgroundTask.h"
#include "session/U_FileOperations.h"

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <memory>

class IProgressDialog;
class QTimer;
class TReplaceQuestion;

class TBackgroundFileOperation : public QObject {
  Q_OBJECT
public:
  explicit TBackgroundFileOperation(IUserInterface& ui, QObject* parent = nullptr);
  // Stops a running operation and waits for its thread (the picture in hand is taken
  // back); no report is shown then.
  ~TBackgroundFileOperation() override;

  bool Running() const { return fRunning; }
  // False, with nothing started, while another operation runs. afterwards runs on this
  // thread when the work has ended, whatever the outcome, before the report; a quiet
  // operation reports only what went otherwise than asked (see ReportFileOperation).
  bool Start(TFileOperationKind kind, const QStringList& pictures, const QString& folder,
             std::function<void(const TFileOperationResult&)> afterwards = {}, bool quietOnSuccess = false);
  // As the progress window's Cancel: the work stops at the next block or file. quiet: the
  // report is not shown (the window is closing).
  void Cancel(bool quiet = false);
  // At shutdown: cancels, and waits at most timeoutMs for the thread; nothing more is
  // shown or called afterwards.
  void ShutDown(int timeoutMs);

  // For tests: the outcome of the last operation that ended.
  const TFileOperationResult& LastResult() const { return fLastResult; }
  static constexpr int PollMs = 100;

  struct TShared;  // what the working thread shares with this one

signals:
  // On this object's thread when an operation begins (true) and when it has ended (false),
  // after the follow-up and the report.
  void RunningChanged(bool running);

private:
  void Poll();
  void Finished(const TFileOperationResult& result);

  IUserInterface& fUi;
  bool fRunning = false;
  TFileOperationKind fKind = TFileOperationKind::Copy;
  bool fQuiet = false;
  bool fSilent = false;  // no report at all
  std::function<void(const TFileOperationResult&)> fAfterwards;
  std::shared_ptr<TShared> fShared;
  std::unique_ptr<IProgressDialog> fProgress;
  std::unique_ptr<TReplaceQuestion> fQuestion;
  QTimer* fPollTimer;
  QElapsedTimer fClock;
  QString fShownLines[3];  // what the progress window shows
  qint64 fShownBytes = -1;
  TFileOperationResult fLastResult;
  TBackgroundTasks fTasks{this, "FileOperation"};
};
