#pragma once
// The commands that change a picture's personal rating: one step up or down (in instant
// rating a vote for or against the picture at the rating service) and a rating set
// outright (a re-rating of a picture the user voted on changes that vote). Each writes the
// marks through the picture writer and tells the user of a failed write; a failure puts
// the item's rating back (the votes of instant rating, sent already, stay).
//
// Every change that reaches the files is recorded in the marks history, when there is one;
// Undo and Redo apply its steps through the same write (the watch paused, the files written
// byte-exactly, the window told). They send no votes: a vote already counted at the rating
// service stays, and undo puts back the marks in the files only.
//
// Threads: the user-interface thread.

#include "collection/U_PictureMarks.h"

#include <QString>

class IUserInterface;
class TPictureWriter;
class TVelkFileItem;
class TRatingClient;
class TVelkFileList;
class TMarksHistory;

// How an undo or redo went.
struct TMarksUndoResult {
  int Applied = 0;  // pictures whose marks went back (or forth)
  int Skipped = 0;  // pictures left alone: gone from the collection or changed by another program
  // The picture to show (the last one applied); empty when none was.
  QString Picture;
  // A short text for the status line; empty when there is nothing to tell.
  QString Status;
};

class TRatingCommands {
public:
  // The votes go through rating, and the collection's settings say how to write. ui tells
  // the user of a failed write; none keeps quiet. None is owned.
  // history records every change written, none keeps no history.
  TRatingCommands(TVelkFileList& files, TRatingClient& rating, TPictureWriter& writer, IUserInterface* ui,
                  TMarksHistory* history = nullptr);

  // True when the marks are in the picture's files.
  bool RateUp(TVelkFileItem& item);
  bool RateDown(TVelkFileItem& item);
  bool OverrideRating(TVelkFileItem& item, const TPictureMarks& marks);

  // The newest step of the history undone (its "before" marks written) or the newest undone
  // step done again. A picture no longer in the collection, or whose files another program
  // changed since, is skipped and told in Status; a failed write is told as any other.
  TMarksUndoResult Undo();
  TMarksUndoResult Redo();

private:
  // Writes the marks the command stored in the item; when that fails they go back to old.
  // record: the change goes into the history.
  bool Commit(TVelkFileItem& item, const TPictureMarks& old, bool record = true);
  TMarksUndoResult Apply(bool undo);

  TVelkFileList& fFiles;
  TRatingClient& fRating;
  TPictureWriter& fWriter;
  IUserInterface* fUi;
  TMarksHistory* fHistory;
};
