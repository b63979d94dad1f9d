#include "loading/U_Precacher.h"

#include "Common/U_AppSettings.h"
#include "Common/U_VelkCommon.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_ThumbnailSource.h"

#include <cmath>
#include <mutex>
#include <set>

namespace {

std::mutex gRunningLock;
std::set<TPrecacher*> gRunning;

}  // namespace

QString PrecacheActivity(bool thumbs, bool rating) {
  if (thumbs && rating) return QStringLiteral("Precaching & Loading ratings");
  if (thumbs) return QStringLiteral("Precaching");
  if (rating) return QStringLiteral("Loading ratings");
  return {};
}

int PrecacheProgress(int index, int count) {
  return count > 0 ? static_cast<int>(std::rint(100.0 * index / count)) : 0;
}

TPrecacher::TPrecacher(const QString& path, QObject* parent) : QThread(parent), fPath(path) {
  setObjectName(QStringLiteral("Precacher"));
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  const std::lock_guard guard(gRunningLock);
  gRunning.insert(this);
}

TPrecacher::~TPrecacher() {
  {
    const std::lock_guard guard(gRunningLock);
    gRunning.erase(this);
  }
  fCancelled = true;
  wait();
}

void TPrecacher::AddFile(const QString& filename, std::shared_ptr<TVelkFileItem> item) {
  fList.push_back({filename, std::move(item)});
}

void TPrecacher::CancelAndWaitAll() {
  std::vector<TPrecacher*> running;
  {
    const std::lock_guard guard(gRunningLock);
    running.assign(gRunning.begin(), gRunning.end());
    for (TPrecacher* p : running) p->Cancel();
  }
  // Deleting a finished precacher happens on this (the user-interface) thread, so none
  // of these can go away while we wait.
  for (TPrecacher* p : running) p->wait();
}

void TPrecacher::run() {
  const QString activity = PrecacheActivity(PrecacheThumbs, LoadRating);
  if (!activity.isEmpty()) DebugLog(QStringLiteral("%1 in \"%2\" started").arg(activity, fPath));
  TImageDecoder decoder;
  const int count = Count();
  for (int i = 0; i < count && !AppClosing().load() && !fCancelled.load(); ++i) {
    const TEntry& entry = fList[static_cast<size_t>(i)];
    if (PrecacheThumbs) {
      const int r = ThumbnailRequest(entry.Filename, 1024);
      DebugLog(QStringLiteral("Precaching %1 - %2")
                   .arg(entry.Filename, r == 0   ? QStringLiteral("OK")
                                        : r == 1 ? QStringLiteral("already cached")
                                                 : QStringLiteral("FAILED")));
    }
    if (LoadRating && entry.Item) {
      decoder.ResetParams();
      // Only a JPEG's metadata is read here; the rating of any other file comes from the
      // sources LoadFileRating reads by itself (sidecar, side JPEG).
      if (IsJpegFile(entry.Filename)) decoder.ReadParams(entry.Filename);
      entry.Item->LoadFileRating(&decoder.Params(), false);
    }
    if (OnProgress) OnProgress(this, PrecacheProgress(i, count), PrecacheThumbs, LoadRating);
  }
  if (!activity.isEmpty()) DebugLog(QStringLiteral("%1 in \"%2\" finished").arg(activity, fPath));
}
