#pragma once
// The rating sync: a thread that writes the personal ratings of the open collection into
// a Lightroom catalog, one UPDATE per picture the catalog knows, pausing after every row
// so that Lightroom and the disk stay responsive.
//
// The updater works from a snapshot of the collection taken by Start, so the window may
// refill the collection while it runs. Its notifications arrive on the thread that
// created it. After each position notification the thread waits until the handler has
// run, so that a cancel pressed in the handler stops before the next row; that wait, the
// pause and any wait for a lock all end at Cancel, so the user-interface thread may
// destroy a running updater at any time without a deadlock.

#include <QHash>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TVelkFileList;

class TLrCatalogUpdater : public QObject {
  Q_OBJECT
public:
  TLrCatalogUpdater(const TVelkFileList* fileList, const QString& catalogFile,
                    QObject* parent = nullptr);
  // Cancels a running update and waits for its thread, which never waits for this one.
  ~TLrCatalogUpdater() override;

  const TVelkFileList* FileList() const { return FFileList; }
  QString CatalogFile() const { return FCatalogFile; }

  // The pause after every row, and how long an UPDATE waits for another program's lock.
  // Both are read when the thread starts.
  void SetRowPause(std::chrono::milliseconds pause) { fRowPause = pause; }
  void SetBusyTimeout(int milliseconds) { fBusyTimeoutMs = milliseconds; }

  // Takes the snapshot of file names and effective ratings and starts the thread; once.
  void Start();
  // Safe from any thread; the thread stops before its next row.
  void Cancel();
  bool Cancelled() const { return FCancelled.load(); }
  // From Start until the end notification has been delivered.
  bool Running() const { return fStarted && !fTerminated; }

  int32_t Position() const;  // the row just handled, from 0
  int32_t Total() const;     // the number of file rows of the catalog
  QString CurrentFile() const;  // the base name of that row
  // Why the update stopped early or read the catalog only in part; empty when every row
  // was handled or the update was cancelled.
  QString LastError() const;

signals:
  // On the user-interface thread: a row was handled (the thread waits until this returns).
  void OnPositionChanged(TLrCatalogUpdater* sender);
  // The end notification; the thread has ended.
  void Terminated(TLrCatalogUpdater* sender);

private:
  Q_INVOKABLE void DoPositionChanged();
  Q_INVOKABLE void DoTerminate();
  void Execute();
  bool NotifyPositionAndWait();
  void Pause();
  void SetError(const QString& error);

  const TVelkFileList* FFileList;
  QString FCatalogFile;
  std::chrono::milliseconds fRowPause{200};
  int fBusyTimeoutMs = 5000;
  // ASCII-folded file name -> effective rating, as they were when the update started.
  QHash<QString, int32_t> fSnapshot;
  std::thread fThread;
  bool fStarted = false;
  bool fTerminated = false;

  mutable std::mutex fLock;  // guards everything below except FCancelled
  std::condition_variable fWake;
  std::atomic<bool> FCancelled{false};
  int32_t FPosition = 0;
  int32_t FTotal = 0;
  QString FCurrentFile;
  QString fError;
  quint64 fPosted = 0;  // position notifications sent and handled
  quint64 fHandled = 0;
};
