#pragma once
// One pass over the pictures of a scanned folder, in the background: each picture's
// metadata is read for its rating and, when asked, the thumbnail cache is given a
// 1024-pixel thumbnail so that the first stage of loading finds one later. The precacher
// knows file names only; what a rating changes is its owner's business, told through
// OnLoadRating. It runs on the thread that calls Execute (a background task of its owner).

#include "loading/U_ImageParams.h"

#include <QStringList>
#include <functional>
#include <stop_token>

class TPrecacher {
public:
  explicit TPrecacher(const QString& path) : fPath(path) {}

  QString Path() const { return fPath; }
  void AddFile(const QString& filename) { fList << filename; }
  int Count() const { return static_cast<int>(fList.size()); }

  bool PrecacheThumbs = false;
  bool LoadRating = false;
  // With LoadRating, for each picture: its index, and the metadata read from it (a JPEG's;
  // empty for other files, whose rating lives in their sidecar or side JPEG).
  std::function<void(int index, const QString& filename, const TImageParams& params)> OnLoadRating;
  // After each picture is started, with i / count in percent.
  std::function<void(int progress, bool precacheThumbs, bool loadRating)> OnProgress;

  // The pass; it stops before the next picture once stop is requested.
  void Execute(std::stop_token stop) const;

private:
  QString fPath;
  QStringList fList;
};

// What a precacher does, as its log lines and the busy indicator's hint name it.
QString PrecacheActivity(bool thumbs, bool rating);

// The progress of entry i of count, in percent, halves to even: 1 of 8 gives 12.
int PrecacheProgress(int index, int count);
