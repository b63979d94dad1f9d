#pragma once
// Copying, moving and cleaning pictures with their sidecars.

#include <QString>
#include <QStringList>

class IUserInterface;

struct TFileOperationResult {
  bool Ok = false;         // every picture handled (a skip the user chose counts as handled)
  bool Cancelled = false;  // the user stopped it; what was done before stays done
  int Pictures = 0;        // pictures handled; a picture's sidecars count with it
  QString Error;           // the first failure's reason (for the log), empty on success
};
// The sidecars of picture that exist: "name.xmp" and "name.ext.xmp".
QStringList SidecarsOf(const QString& picture);
// pictures: full paths in list order. Their sidecars go along.
TFileOperationResult CopyPictures(const QStringList& pictures, const QString& folder, IUserInterface& ui);
TFileOperationResult MovePictures(const QStringList& pictures, const QString& folder, IUserInterface& ui);
TFileOperationResult CleanPictures(const QStringList& pictures, IUserInterface& ui);
