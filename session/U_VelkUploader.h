#pragma once
// One upload run: for every picture of the collection that is marked for upload it makes
// a JPEG of the upload size, sends it into the album folder on Dropbox, keeps where it
// landed and counts the pictures sent, failed and skipped. A failed request is sent again
// when the user, or the countdown of the upload-problem dialog, says so. After a run that
// sent at least one picture it asks Dropbox for the album folder's shared link.
//
// Threads: created, started, cancelled and destroyed on the user-interface thread; the run
// itself works on a thread of its own. It reads a copy of the marked pictures taken when
// it starts; what it changes in the collection (where a picture landed, its rating sent)
// and every dialog it needs run on the user-interface thread while the run waits for
// them. Progress goes out through OnWork and OnProgressLine, from the run's thread.

#include "collection/U_VelkTypes.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IUserInterface;
class ITaskDialogControl;
class TBackgroundTasks;
class TDropboxBase;
struct TDropboxUpload;
class TTaskContext;
class TVelkFileItem;
class TRatingClient;
class TVelkFileList;

// The auto-retry countdown of the upload-problem dialog: 150 ticks of the dialog's timer
// (about 30 seconds at its 200 ms), the footer showing the seconds left.
// A wait that the server asked for (Retry-After) takes the place of the 30 seconds.
class TUploadCountdown {
public:
  static constexpr int DefaultSeconds = 30;
  explicit TUploadCountdown(int seconds = DefaultSeconds) : fTicks(seconds * 5) {}
  static QString Footer(int seconds);
  QString FirstFooter() const { return Footer(fTicks / 5); }
  // One tick: presses "Try Again" once the seconds are used up, else updates the footer.
  void Tick(ITaskDialogControl& dialog);

private:
  int fTicks;
};

// A picture of the run that was not sent, and why: for the report's details.
struct TUploadProblem {
  QString FileTitle;
  bool Skipped = false;  // else failed
  QString Reason;
};

class TVelkUploader {
public:
  // ui shows the run's problem dialogs; none: a problem is not retried.
  TVelkUploader(TVelkFileList& files, TRatingClient& rating, TDropboxBase& dropbox, IUserInterface* ui);
  // Cancels a run that is still going and waits for it.
  ~TVelkUploader();
  TVelkUploader(const TVelkUploader&) = delete;
  TVelkUploader& operator=(const TVelkUploader&) = delete;

  // The transfer of item (null when none) has sent done of total bytes; run's thread.
  std::function<void(TVelkFileItem* item, qint64 done, qint64 total)> OnWork;
  // Line 1 or 2 of the progress dialog (compactPath: shorten it as a path); run's thread.
  std::function<void(int line, const QString& text, bool compactPath)> OnProgressLine;
  std::function<void(qint64 done, qint64 total)> OnProgressBar;
  // The run has ended; user-interface thread. The counters are final.
  std::function<void()> OnDone;
  // The tick of the problem dialog's countdown.
  int CountdownTickMs = 200;

  // Copies the marked pictures and starts the run.
  // imageQuality: the JPEG quality of resized pictures.
  void Start(int32_t imageQuality);
  // Stops the run: the transfer in progress is aborted and counts as failed, no further
  // picture is sent; a picture being resized is stopped at its transfer's first progress.
  void Cancel();

  bool Success() const { return fSuccess; }
  bool Cancelled() const { return fCancelled; }
  int32_t SuccessCount() const { return fSuccessCount; }
  int32_t ErrorCount() const { return fErrorCount; }
  int32_t SkipCount() const { return fSkipCount; }
  int32_t Position() const { return fPosition; }
  bool Running() const;
  // Dropbox refused the sign-in during the run and the user did not sign in again.
  bool SignedOut() const { return fSignedOut; }
  // The shared link of the album folder, when Dropbox gave one; read once the run ended.
  QString FolderUrl() const { return fFolderUrl; }
  // The pictures that failed or were skipped, in the order met; final once the run ended.
  std::vector<TUploadProblem> Problems() const;

  // The upload-problem dialog on the user-interface thread: true when "Try Again" was
  // chosen, by the user or by the countdown (offered when autoRetry and canRetry), which
  // runs for countdownSeconds.
  static bool UploadError(IUserInterface& ui, E_Service service, const QString& text, const QString& errMsg,
                          bool autoRetry, bool canRetry, int tickMs = 200,
                          int countdownSeconds = TUploadCountdown::DefaultSeconds);

private:
  struct TEntry {
    std::shared_ptr<TVelkFileItem> Item;
    QString Filename;
    QString FileTitleForUpload;
    bool CannotLoad = false;
    bool AlreadyUploaded = false;
  };
  struct TRunSettings {
    bool OriginalSize = false;
    int UploadWidth = 800;
    int UploadHeight = 600;
    int ImageQuality = 92;
    int UploadCount = 0;
    QString AlbumName;
    E_Service Service = svNone;
    bool UploadGpsLocation = false;
  };

  void Run(const TTaskContext& task);
  // One picture: false when the run must stop.
  bool UploadOne(const TTaskContext& task, const TEntry& entry);
  bool Stopping(const TTaskContext& task) const;
  void Work(TVelkFileItem* item, qint64 done, qint64 total);
  void Line(int line, const QString& text, bool compactPath = false);
  // Asks on the user-interface thread; false when the program is closing.
  bool AskRetry(const TTaskContext& task, const TDropboxUpload& sent, int attempt);
  // The one sign-in question of a run whose token Dropbox refused and that could not be
  // refreshed; true when the user signed in again.
  bool AskSignIn(const TTaskContext& task);
  void ShowError(const TTaskContext& task, const QString& message);
  void Problem(const TEntry& entry, bool skipped, const QString& reason);

  TVelkFileList& fFiles;
  TRatingClient& fRating;
  TDropboxBase& fDropbox;
  IUserInterface* const fUi;
  std::vector<TEntry> fEntries;
  TRunSettings fRun;
  std::unique_ptr<TBackgroundTasks> fTasks;

  std::atomic<bool> fSuccess{true};
  std::atomic<bool> fCancelled{false};
  std::atomic<int32_t> fSuccessCount{0};
  std::atomic<int32_t> fErrorCount{0};
  std::atomic<int32_t> fSkipCount{0};
  std::atomic<int32_t> fPosition{0};
  std::atomic<bool> fRunning{false};
  bool fSignInAsked = false;  // the run's thread only
  QString fFolderUrl;  // written by the run, read after it ended
  std::atomic<bool> fSignedOut{false};  // the sign-in was refused; read by the report
  mutable std::mutex fProblemsLock;
  std::vector<TUploadProblem> fProblems;
  std::chrono::steady_clock::time_point fLastWork{};  // the run's thread only
  std::shared_ptr<int> fAlive = std::make_shared<int>(0);  // for the end notification
};
