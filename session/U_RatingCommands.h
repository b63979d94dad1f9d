#pragma once
// The commands that change a picture's personal rating: one step up or down (in instant
// rating a vote for or against the picture at the rating service) and a rating set
// outright (a re-rating of a picture the user voted on changes that vote). Each writes the
// marks through the picture writer and tells the user of a failed write; a failure puts
// the item's rating back (the votes of instant rating, sent already, stay).
//
// Threads: the user-interface thread.

#include "collection/U_PictureMarks.h"

class IUserInterface;
class TPictureWriter;
class TVelkFileItem;
class TRatingClient;
class TVelkFileList;

class TRatingCommands {
public:
  // The votes go through rating, and the collection's settings say how to write. ui tells
  // the user of a failed write; none keeps quiet. None is owned.
  TRatingCommands(TVelkFileList& files, TRatingClient& rating, TPictureWriter& writer, IUserInterface* ui);

  // True when the marks are in the picture's files.
  bool RateUp(TVelkFileItem& item);
  bool RateDown(TVelkFileItem& item);
  bool OverrideRating(TVelkFileItem& item, const TPictureMarks& marks);

private:
  // Writes the marks the command stored in the item; when that fails they go back to old.
  bool Commit(TVelkFileItem& item, const TPictureMarks& old);

  TVelkFileList& fFiles;
  TRatingClient& fRating;
  TPictureWriter& fWriter;
  IUserInterface* fUi;
};
