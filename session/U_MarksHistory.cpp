/*
 * Keeps undo and redo stacks of marks steps, each capped at kMaxSteps by dropping the oldest, and
 * a stamp per picture of the files its last marks write left. Record stamps the files, clears redo
 * and either joins the open batch's step or pushes a new one; the caller takes steps with
 * TakeUndo/TakeRedo and pushes what it applied to the other side.
 */
#include "session/U_MarksHistory.h"

#include "Common/U_FileNames.h"

#include <QFile>
#include <sys/stat.h>

QList<TFileStamp> StampRatingFiles(const TRatingFiles& files) {
  // For "a/IMG_1.CR2": the picture, "a/IMG_1.xmp" and "a/IMG_1.CR2.xmp", then the side JPEG when
  // there is one.
  QStringList paths{files.Picture, ChangeFileExt(files.Picture, QStringLiteral(".xmp")),
                    files.Picture + QStringLiteral(".xmp")};
  if (!files.SideJpeg.isEmpty()) paths << files.SideJpeg;
  QList<TFileStamp> stamps;
  for (const QString& path : paths) {
    TFileStamp s;
    s.File = path;
    struct stat info {};
    // A missing file gets a stamp too, with Exists false, so a sidecar that appears later counts
    // as a change.
    s.Exists = ::stat(QFile::encodeName(path).constData(), &info) == 0;
    if (s.Exists) {
      s.Inode = quint64(info.st_ino);
      s.Size = qint64(info.st_size);
      // Seconds times 10^9 plus the nanoseconds, in one count.
      s.ChangedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    stamps << s;
  }
  return stamps;
}

void TMarksHistory::Record(const TRatingFiles& files, const TPictureMarks& before, const TPictureMarks& after) {
  Wrote(files);
  const TMarksChange change{files, before, after};
  fRedo.clear();
  // A batch joins only its own open step; after TakeUndo closes it, the next change of the same
  // batch starts a new step.
  if (fBatchDepth > 0 && fBatchOpen && !fUndo.empty()) {
    fUndo.back() << change;
    return;
  }
  Push(fUndo, {change});
  fBatchOpen = fBatchDepth > 0;
}

TMarksStep TMarksHistory::TakeUndo() {
  if (fUndo.empty()) return {};
  TMarksStep step = std::move(fUndo.back());
  fUndo.pop_back();
  fBatchOpen = false;
  return step;
}

TMarksStep TMarksHistory::TakeRedo() {
  if (fRedo.empty()) return {};
  TMarksStep step = std::move(fRedo.back());
  fRedo.pop_back();
  return step;
}

void TMarksHistory::PushRedo(TMarksStep step) { Push(fRedo, std::move(step)); }

void TMarksHistory::PushUndo(TMarksStep step) {
  fBatchOpen = false;
  Push(fUndo, std::move(step));
}

void TMarksHistory::Wrote(const TRatingFiles& files) { fWritten[files.Picture] = StampRatingFiles(files); }

bool TMarksHistory::ChangedSince(const TRatingFiles& files) const {
  const auto known = fWritten.constFind(files.Picture);
  // A picture this program never wrote counts as changed.
  return known == fWritten.constEnd() || *known != StampRatingFiles(files);
}

void TMarksHistory::Clear() {
  fUndo.clear();
  fRedo.clear();
  fWritten.clear();
  fBatchOpen = false;
}

void TMarksHistory::Push(std::deque<TMarksStep>& side, TMarksStep step) {
  // An empty step is dropped, so a step that applied nothing leaves no entry.
  if (step.isEmpty()) return;
  side.push_back(std::move(step));
  while (int(side.size()) > kMaxSteps) side.pop_front();
}
