#pragma once
// The precachers of the open folders: one background pass per scanned folder that reads
// every picture's rating into its item and, with the Precaching setting, warms the
// thumbnail cache. Passes of earlier scans run on; the items they fill stay alive with
// them even when the collection was refilled.
//
// Threads: Start, Stop and the events belong to the user-interface thread; each pass runs
// on a task thread of its own and writes ratings into its items from there.

#include "Common/U_BackgroundTask.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct TScannedFile;

class TPrecacheRunner : public QObject {
  Q_OBJECT
public:
  explicit TPrecacheRunner(QObject* parent = nullptr);
  // Stops every pass and waits for them within a second; a pass that a read which cannot be
  // aborted still holds then writes nothing more into its items.
  ~TPrecacheRunner() override;

  void Start(const QString& folder, const std::vector<TScannedFile>& files, bool precacheThumbs);
  // Every pass stops before its next picture (the program is closing).
  void Stop() { fTasks.Cancel(); }
  // Stops every pass and waits for them until the deadline; from then on none writes a
  // rating (or notifies the collection) any more.
  void ShutDown(QDeadlineTimer deadline);
  int Running() const { return fTasks.Running(); }

signals:
  // On the user-interface thread: a pass's progress, and its end.
  void Progress(int progress, bool precacheThumbs, bool loadRating);
  void Ended();
  // On the user-interface thread: a pass found a rating in the files that differs from the
  // one its item had.
  void RatingChanged();

private:
  // Whether the passes may still write into their items; a pass takes the lock for each
  // write, the shutdown to end them.
  struct TWriting {
    std::mutex Lock;
    bool Allowed = true;
  };
  std::shared_ptr<TWriting> fWriting = std::make_shared<TWriting>();
  TBackgroundTasks fTasks{this, "Precacher"};
};
