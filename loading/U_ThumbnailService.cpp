/*
 * Keeps thumbnails for views: Want replaces the queue in TShared, StartWorkers runs up to
 * MaxWorkers loops that pop paths and call Maker, and each result is posted back to Arrived on the
 * owner's thread. Arrived fills the byte-bounded cache or the failed set and emits
 * ThumbnailArrived. The workers hold only the shared state; clearing Owner under its lock in
 * ShutDown stops further posts.
 */
#include "loading/U_ThumbnailService.h"

#include "Common/U_PostToThread.h"
#include "loading/U_ThumbnailSource.h"

#include <QThread>
#include <algorithm>
#include <deque>
#include <mutex>

// With first 10, last 14, count 100: direction 1 gives 10 to 14, then 15 to 19; direction -1 gives
// 10 to 14, then 9 down to 5. When first > last after clamping, the result is empty.
std::vector<int> WantedRows(int first, int last, int count, int direction) {
  std::vector<int> rows;
  first = std::max(0, first);
  last = std::min(count - 1, last);
  if (first > last) return rows;
  for (int r = first; r <= last; ++r) rows.push_back(r);
  const int screen = last - first + 1;
  if (direction >= 0) {
    for (int r = last + 1; r <= std::min(count - 1, last + screen); ++r) rows.push_back(r);
  } else {
    for (int r = first - 1; r >= std::max(0, first - screen); --r) rows.push_back(r);
  }
  return rows;
}

// What the workers share with the service; they hold it, never the service itself.
struct TThumbnailService::TShared {
  std::mutex Lock;
  std::deque<QString> Queue;  // most wanted first
  QSet<QString> Busy;         // being made now
  int Workers = 0;            // loops running
  // Copied from the constructor's argument and not changed afterwards.
  int MaxWorkers = 1;
  // The size workers read when they start each picture; SetThumbSize updates it under the lock.
  int Size = 0;
  // Counts every queued path that a later wish did not name again.
  int Dropped = 0;
  TThumbMaker Maker;
  TThumbnailService* Owner = nullptr;  // until it shuts down
};

TThumbnailService::TThumbnailService(QObject* parent, TThumbMaker maker, int workers)
    : QObject(parent), fShared(std::make_shared<TShared>()), fTasks(this, "Thumbnails") {
  fCache.setMaxCost(kDefaultCacheBytes);
  fShared->MaxWorkers = workers > 0 ? workers : DefaultWorkers();
  fShared->Size = fSize;
  fShared->Owner = this;
  // The default maker reports success whenever GridThumbnail finds some source for the picture.
  fShared->Maker = maker ? std::move(maker) : [](const QString& path, int size, QImage& thumbnail) {
    return GridThumbnail(path, size, thumbnail) != TGridThumbSource::None;
  };
}

TThumbnailService::~TThumbnailService() { ShutDown(TBackgroundTasks::DefaultWaitMs); }

int TThumbnailService::DefaultWorkers() { return std::max(1, QThread::idealThreadCount() - 1); }

void TThumbnailService::SetThumbSize(int pixels) {
  if (pixels == fSize || pixels <= 0) return;
  fSize = pixels;
  const std::lock_guard guard(fShared->Lock);
  fShared->Size = pixels;
}

QImage TThumbnailService::Thumbnail(const QString& path) const {
  const TEntry* entry = fCache.object(path);
  return entry ? entry->Image : QImage();
}

TThumbState TThumbnailService::State(const QString& path) const {
  if (fFailed.contains(path)) return TThumbState::Failed;
  const TEntry* entry = fCache.object(path);
  // An entry made at an older size counts as missing, so Want asks for it again, while Thumbnail
  // still returns it meanwhile.
  return entry && entry->Size == fSize ? TThumbState::Ready : TThumbState::Missing;
}

void TThumbnailService::Want(const QStringList& paths) {
  std::deque<QString> queue;
  QSet<QString> wanted;
  for (const QString& path : paths) {
    // Ready, failed and repeated paths are left out, so failures are not retried until Forget
    // clears them.
    if (State(path) != TThumbState::Missing || wanted.contains(path)) continue;
    wanted.insert(path);
    queue.push_back(path);
  }
  {
    const std::lock_guard guard(fShared->Lock);
    for (const QString& old : fShared->Queue)
      if (!wanted.contains(old)) ++fShared->Dropped;
    // One being made now comes anyway: it is not asked for twice.
    std::erase_if(queue, [&](const QString& path) { return fShared->Busy.contains(path); });
    fShared->Queue = std::move(queue);
  }
  StartWorkers();
}

void TThumbnailService::StartWorkers() {
  if (fTasks.Cancelled()) return;
  const std::lock_guard guard(fShared->Lock);
  // The number of loops started never exceeds the number of queued paths, so a wish of two files
  // starts at most two workers.
  while (fShared->Workers < fShared->MaxWorkers && fShared->Workers < int(fShared->Queue.size())) {
    ++fShared->Workers;
    // The loop ends when the queue is empty or the service stops it; a later wish starts
    // it again.
    fTasks.Start([shared = fShared](const TTaskContext& task) {
      for (;;) {
        QString path;
        int size;
        {
          const std::lock_guard lock(shared->Lock);
          if (task.StopRequested() || shared->Queue.empty()) {
            --shared->Workers;
            return;
          }
          path = shared->Queue.front();
          shared->Queue.pop_front();
          // Busy keeps a later Want from queueing a path that is already being made.
          shared->Busy.insert(path);
          size = shared->Size;
        }
        QImage image;
        const bool ok = shared->Maker(path, size, image);
        // Handed over without waiting: the worker goes on with the next picture while the
        // user-interface thread paints. Once the service shuts down nothing is posted, and
        // what was posted before goes with it.
        const std::lock_guard lock(shared->Lock);
        // Posting happens under the lock that ShutDown takes to clear Owner, so no post can start
        // once that has returned.
        if (TThumbnailService* owner = shared->Owner)
          PostToThread(owner, [owner, path, size, image, ok] { owner->Arrived(path, size, image, ok); });
      }
    });
  }
}

void TThumbnailService::Arrived(const QString& path, int size, const QImage& image, bool ok) {
  {
    const std::lock_guard guard(fShared->Lock);
    fShared->Busy.remove(path);
  }
  if (ok && !image.isNull()) {
    fFailed.remove(path);
    // The cost is the image's bytes, at least 1. A picture made at an earlier size is still stored
    // with that size.
    fCache.insert(path, new TEntry{image, size}, std::max<qint64>(1, image.sizeInBytes()));
  } else {
    fFailed.insert(path);
  }
  // Emitted for failures too, so views can stop waiting for that cell.
  emit ThumbnailArrived(path);
}

void TThumbnailService::Forget(const QString& path) {
  fCache.remove(path);
  fFailed.remove(path);
}

void TThumbnailService::ShutDown(int timeoutMs) {
  {
    const std::lock_guard guard(fShared->Lock);
    // Clearing the queue before cancelling makes running loops end at their next pop, even if the
    // cancellation is not seen.
    fShared->Queue.clear();
    fShared->Owner = nullptr;
  }
  fTasks.Cancel();
  fTasks.Wait(timeoutMs);
}

int TThumbnailService::QueuedCount() const {
  const std::lock_guard guard(fShared->Lock);
  return int(fShared->Queue.size());
}

int TThumbnailService::WorkersRunning() const {
  const std::lock_guard guard(fShared->Lock);
  return fShared->Workers;
}

int TThumbnailService::DroppedCount() const {
  const std::lock_guard guard(fShared->Lock);
  return fShared->Dropped;
}
