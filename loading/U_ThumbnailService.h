#pragma once
// The thumbnails of the grid and the filmstrip. A view says which files it wants, most
// wanted first (the cells on screen, then a screen ahead in the scrolling direction); each
// new wish replaces the last, so the files of cells scrolled away are dropped before they
// start. A few workers (one fewer than the machine has cores) make the pictures in that
// order, and the user-interface thread gets each one as it is made. What was shown stays
// in a cache bounded by its bytes.
//
// Threads: every member but the workers' loop belongs to the user-interface thread, which
// never waits for a worker except at shutdown.

#include "Common/U_BackgroundTask.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

enum class TThumbState {
  Missing,  // not made yet (or only at another size)
  Ready,
  Failed,   // the file cannot be decoded
};

// Makes the thumbnail of path fitted into a square of size pixels; false when it cannot.
// Runs on a worker.
using TThumbMaker = std::function<bool(const QString& path, int size, QImage& thumbnail)>;

// The rows a view wants, in the order they are wanted: the visible rows first..last, then
// as many again past them in the scrolling direction (direction < 0: before first), within
// 0 ... count - 1.
std::vector<int> WantedRows(int first, int last, int count, int direction);

class TThumbnailService : public QObject {
  Q_OBJECT
 public:
  // maker: how a thumbnail is made (the grid's thumbnail code when empty); workers: at
  // most this many at once (DefaultWorkers() when 0).
  explicit TThumbnailService(QObject* parent = nullptr, TThumbMaker maker = {}, int workers = 0);
  ~TThumbnailService() override;

  // One fewer than the cores, so the user-interface thread keeps one; at least one.
  static int DefaultWorkers();
  static constexpr qint64 kDefaultCacheBytes = 64LL << 20;

  // The square the pictures are made for, in device pixels. Pictures of another size stay
  // shown until their replacement comes.
  int ThumbSize() const { return fSize; }
  void SetThumbSize(int pixels);
  void SetCacheBytes(qint64 bytes) { fCache.setMaxCost(bytes); }

  // The picture kept for path, of the current size or an earlier one; null when none.
  QImage Thumbnail(const QString& path) const;
  TThumbState State(const QString& path) const;

  // The files wanted now, most wanted first: those not ready at the current size are made
  // in this order; the files queued before and not named here are dropped.
  void Want(const QStringList& paths);
  // The file changed or went: its picture and its failure are forgotten.
  void Forget(const QString& path);
  // At shutdown: drops the queue, stops the workers and waits for them at most timeoutMs.
  void ShutDown(int timeoutMs);

  // For tests and the benchmark.
  int QueuedCount() const;
  int WorkersRunning() const;
  int DroppedCount() const;
  qint64 CacheBytes() const { return fCache.totalCost(); }

 signals:
  // A picture (or a failure) for path arrived.
  void ThumbnailArrived(const QString& path);

 private:
  struct TEntry {
    QImage Image;
    int Size = 0;
  };
  struct TShared;
  void StartWorkers();
  void Arrived(const QString& path, int size, const QImage& image, bool ok);

  int fSize = 148;
  mutable QCache<QString, TEntry> fCache;
  QSet<QString> fFailed;
  std::shared_ptr<TShared> fShared;
  TBackgroundTasks fTasks;
};
