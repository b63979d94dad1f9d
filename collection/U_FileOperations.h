#pragma once
// Copying, moving and cleaning a list of pictures, as the rate-filter wizard acts on its
// selection. Every picture takes its sidecars along. A progress dialog shows the work and
// may stop it between pictures (never between a picture and its sidecars); a copy or move
// onto an existing file asks first (see U_ReplaceQuestion.h). The callers tell the user
// the outcome from the result.

#include "Common/U_UserInterface.h"

#include <QString>
#include <QStringList>

struct TFileOperationResult {
  bool Ok = false;         // every picture handled (a skip the user chose counts as handled)
  bool Cancelled = false;  // the user stopped it; what was done before stays done
  int Pictures = 0;        // pictures handled; a picture's sidecars count with it
  int Skipped = 0;         // of those, the pictures the user chose not to replace
  QString Error;           // the first failure's reason (for the log), empty on success
};

// The sidecars of picture that exist: "name.xmp" and "name.ext.xmp".
QStringList SidecarsOf(const QString& picture);

// pictures: full paths in list order. Their sidecars go along. The operations stop at the
// first failure: the pictures before it are done, the failing one keeps its source files.

// The folder is created with its parents. Files keep their times, permission bits and
// extended attributes.
TFileOperationResult CopyPictures(const QStringList& pictures, const QString& folder, IUserInterface& ui);
// A rename within one file system; otherwise a copy as above, checked (and, from another
// device, read back and compared by hash) before the source is deleted.
TFileOperationResult MovePictures(const QStringList& pictures, const QString& folder, IUserInterface& ui);
// Into the desktop trash, from where each file can be restored.
TFileOperationResult CleanPictures(const QStringList& pictures, IUserInterface& ui);

// For tests: a move then copies and deletes even within one file system, the way it works
// between two.
void SetMoveAlwaysCopies(bool always);
