#pragma once
// Undo and redo of the marks the user put on pictures in this run: each step is one command
// (a key on the picture shown, or one key over the grid's selection) and holds, per
// picture, the marks before and after it. The rating commands record into it and apply its
// steps (U_RatingCommands); it writes nothing itself.
//
// The files of each picture are stamped after every marks write of this program (existence,
// inode, size and time of change, to the nanosecond, of the picture, both sidecar namings
// and the side JPEG), so that a picture another program changed since is left as that
// program left it rather than overwritten with marks of an older state.
//
// Threads: the user-interface thread.

#include "collection/U_FileRating.h"
#include "collection/U_PictureMarks.h"

#include <QHash>
#include <QList>
#include <QString>
#include <deque>

// What one file looked like.
struct TFileStamp {
  QString File;
  bool Exists = false;
  quint64 Inode = 0;  // a file replaced by a rename (as every careful writer does) is a new one
  qint64 Size = 0;
  qint64 ChangedNs = 0;
  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

// The stamps of the files a marks write of the picture may touch.
QList<TFileStamp> StampRatingFiles(const TRatingFiles& files);

// One picture's change.
struct TMarksChange {
  TRatingFiles Files;
  TPictureMarks Before;
  TPictureMarks After;
};

using TMarksStep = QList<TMarksChange>;

class TMarksHistory {
public:
  // Steps kept on the undo side; the oldest goes first.
  static constexpr int kMaxSteps = 200;

  // While one is alive, every change recorded joins one step (a batch over the grid's
  // selection is undone in one go). Scopes nest; the outermost one closes the step.
  class TBatch {
  public:
    explicit TBatch(TMarksHistory& history) : fHistory(history) { ++fHistory.fBatchDepth; }
    ~TBatch() {
      if (--fHistory.fBatchDepth == 0) fHistory.fBatchOpen = false;
    }
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;

  private:
    TMarksHistory& fHistory;
  };

  // A change the user made: a new step (or a part of the open batch's step); the redo side
  // is cleared, as in any editor. Call it after the write (see Wrote).
  void Record(const TRatingFiles& files, const TPictureMarks& before, const TPictureMarks& after);
  // This program wrote the picture's marks: its files are stamped as they are now.
  void Wrote(const TRatingFiles& files);
  // The picture's files are no longer as this program's last marks write left them.
  bool ChangedSince(const TRatingFiles& files) const;

  bool CanUndo() const { return !fUndo.empty(); }
  bool CanRedo() const { return !fRedo.empty(); }
  int UndoCount() const { return int(fUndo.size()); }
  int RedoCount() const { return int(fRedo.size()); }

  // The newest step of a side, taken off it; empty when there is none.
  TMarksStep TakeUndo();
  TMarksStep TakeRedo();
  // A step undone (or redone) goes to the other side, with the changes that were applied.
  void PushRedo(TMarksStep step);
  void PushUndo(TMarksStep step);

  void Clear();

private:
  void Push(std::deque<TMarksStep>& side, TMarksStep step);

  std::deque<TMarksStep> fUndo;
  std::deque<TMarksStep> fRedo;
  QHash<QString, QList<TFileStamp>> fWritten;  // by picture
  int fBatchDepth = 0;
  bool fBatchOpen = false;  // the newest undo step is the open batch's
};
