#include "collection/U_FileOperations.h"

// Placeholder until the operations land.
QStringList SidecarsOf(const QString&) { return {}; }
TFileOperationResult CopyPictures(const QStringList&, const QString&, IUserInterface&) { return {}; }
TFileOperationResult MovePictures(const QStringList&, const QString&, IUserInterface&) { return {}; }
TFileOperationResult CleanPictures(const QStringList&, IUserInterface&) { return {}; }
