/*
 * Runs the precacher's pass over its file list, one file at a time. For each file it may ask the
 * thumbnail cache for a 1024-pixel thumbnail, may read the metadata and pass it to OnLoadRating,
 * and then reports progress. One decoder is reused for every file, and its parameters are reset
 * before each read so no earlier file's metadata reaches the next.
 */
#include "loading/U_Precacher.h"

#include "Common/U_DebugLog.h"
#include "Common/U_Extensions.h"
#include "loading/U_ImageDecoder.h"
#include "loading/U_ThumbnailSource.h"

#include <cmath>

QString PrecacheActivity(bool thumbs, bool rating) {
  if (thumbs && rating) return QStringLiteral("Precaching & Loading ratings");
  if (thumbs) return QStringLiteral("Precaching");
  if (rating) return QStringLiteral("Loading ratings");
  return {};
}

int PrecacheProgress(int index, int count) {
  // Progress is taken before the entry counts as done, so the last of 8 reports 88 and never 100;
  // a count of zero or less gives 0.
  return count > 0 ? static_cast<int>(std::rint(100.0 * index / count)) : 0;
}

void TPrecacher::Execute(std::stop_token stop) const {
  const QString activity = PrecacheActivity(PrecacheThumbs, LoadRating);
  if (!activity.isEmpty()) DebugLog(QStringLiteral("%1 in \"%2\" started").arg(activity, fPath));
  TImageDecoder decoder;
  const int count = Count();
  for (int i = 0; i < count && !stop.stop_requested(); ++i) {
    const QString& filename = fList[i];
    if (PrecacheThumbs) {
      // The result is read as 0 done, 1 already cached, anything else failed.
      const int r = ThumbnailRequest(filename, 1024);
      DebugLog(QStringLiteral("Precaching %1 - %2")
                   .arg(filename, r == 0   ? QStringLiteral("OK")
                                  : r == 1 ? QStringLiteral("already cached")
                                           : QStringLiteral("FAILED")));
    }
    // Stop is checked again so that a stop arriving during the thumbnail work skips the metadata
    // read.
    if (LoadRating && OnLoadRating && !stop.stop_requested()) {
      decoder.ResetParams();
      // Only a JPEG's metadata is read here; the rating of any other file comes from the
      // sources its owner reads by itself (sidecar, side JPEG).
      if (IsJpegFile(filename)) decoder.ReadParams(filename);
      OnLoadRating(i, filename, decoder.Params());
    }
    if (OnProgress) OnProgress(PrecacheProgress(i, count), PrecacheThumbs, LoadRating);
  }
  if (!activity.isEmpty()) DebugLog(QStringLiteral("%1 in \"%2\" finished").arg(activity, fPath));
}
