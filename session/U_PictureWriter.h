#pragma once
// The one way a picture file changes in this program: its marks (the rating), a turn by the
// EXIF orientation, a metadata edit, a move to the trash, a copy or a move, and the shown
// picture saved under another name. Each goes the same way:
//   1. the folder watch is paused for the files written (not stopped: another program's
//      change to another file meanwhile is still seen),
//   2. the file is written by the byte-exact writers (U_FileRating, U_ExifRotate,
//      U_MetadataSave, the trash, U_FileOperations, U_SavePicture),
//   3. PictureChanged is raised for each picture changed, so that whoever keeps something
//      of it (the loader's slots and fitted copies, the thumbnails, the grid) drops it and
//      whatever shows it loads it again; the owner of those connects the signal,
//   4. one result value tells how it went, per file.
// It asks the user nothing and tells the user nothing: the command that called it does.
// A copy, move or clean of a list runs off this thread through the background file
// operation (progress window, Cancel); the writer is its one entry and does step 3 when
// the work has ended.
//
// Threads: the user-interface thread.

#include "session/U_FileOperations.h"
#include "collection/U_FileRating.h"
#include "collection/U_PictureMarks.h"
#include "loading/U_MetadataSave.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class TBackgroundFileOperation;
class TFolderWatcher;

enum class TPictureChange {
  Marks,     // the rating in the picture's files; the pixels stay as they are
  Rotation,  // the EXIF orientation
  Metadata,  // EXIF, IPTC or XMP values edited
  Trash,     // the picture went to the trash (one deleted, or a clean)
  Copy,      // a copy arrived at this path (perhaps over a picture that was there)
  Move,      // the picture left this path, or arrived at it
  SavedAs,   // a picture was saved at this path, perhaps over one that was there
};

// How one file's write went.
struct TFileWriteOutcome {
  QString File;
  bool Ok = false;
  bool ReadOnly = false;  // refused because the file is read-only
  QString Error;          // the writer's or the system's text
};

// The one result of a change.
struct TPictureWriteResult {
  TPictureChange Kind = TPictureChange::Marks;
  // The change is in the files: for a list, every picture was done (or skipped by the
  // user's choice). A side JPEG that could not follow a picture's rating leaves it true.
  bool Ok = false;
  // Nothing was written because this change does not apply: writing ratings into JPEG
  // files is off, or a picture has no EXIF orientation to turn (or is no JPEG).
  bool Refused = false;
  bool Cancelled = false;
  // Each file written or tried, in order: for marks the picture, then its side JPEG. For a
  // copy, move or clean only the failure that stopped it, the file named in its text
  // ("file: reason"); Operation has the rest.
  QList<TFileWriteOutcome> Files;
  bool HadSidecar = false;  // marks: the picture had a sidecar when the write began
  // A copy, move or clean: the background operation's own account of it.
  TFileOperationResult Operation;

  // The first file that failed; none when none did.
  const TFileWriteOutcome* Failure() const;
};

class TPictureWriter : public QObject {
  Q_OBJECT
public:
  // watch: the folder watch to pause, none when nothing is watched. operation: runs
  // copies, moves and cleans; none when the owner has no such work. Neither is owned.
  explicit TPictureWriter(TFolderWatcher* watch, TBackgroundFileOperation* operation = nullptr,
                          QObject* parent = nullptr);

  // Writes the marks where the picture's rating belongs (see U_FileRating); writeRating
  // allows writing into JPEG files themselves.
  TPictureWriteResult WriteMarks(const TRatingFiles& files, const TPictureMarks& marks, bool writeRating);
  // Turns a JPEG by its EXIF orientation, a quarter turn.
  TPictureWriteResult Rotate(const QString& file, bool counterClockwise);
  TPictureWriteResult WriteMetadata(const QString& file, const TMetadataChanges& changes);
  // Each picture into the desktop's trash with its sidecars ("name.xmp" and "name.ext.xmp",
  // in any case), from where a file manager restores them together. Pictures of one folder
  // that differ only in the extension (a RAW file and its side JPEG) are one photo. Each
  // photo goes wholly or stays wholly; one that stays has its failure in Files (the text
  // "file: reason") and the others still go.
  TPictureWriteResult MoveToTrash(const QStringList& pictures);
  // The picture encoded in the format of the file's extension (see U_SavePicture).
  TPictureWriteResult SaveAs(const QImage& picture, const QString& file);

  // A copy, move or clean (into the trash) of pictures with their sidecars, in the
  // background with progress and Cancel. False, with nothing started, while one runs or
  // without an operation. afterwards runs on this thread when the work has ended, after
  // PictureChanged and before the report; see TBackgroundFileOperation::Start.
  bool StartFileOperation(TFileOperationKind kind, const QStringList& pictures, const QString& folder,
                          std::function<void(const TPictureWriteResult&)> afterwards = {},
                          bool quietOnSuccess = false);
  bool FileOperationRunning() const;

signals:
  // file is a picture's full path; raised after the write, once per picture changed.
  void PictureChanged(const QString& file, TPictureChange kind);

private:
  // The files a write of these pictures touches beside them: their sidecars.
  static QStringList WithSidecars(const QStringList& pictures);
  void Pause(const QStringList& files);
  void Resume(const QStringList& files);
  void Changed(const QString& file, TPictureChange kind);
  // The one sequence for a single picture: the watch paused for it, write, the watch
  // resumed, its outcome added to r and, when write succeeded, the picture announced as
  // r.Kind. write fills the outcome's error and read-only flag.
  bool WriteOne(TPictureWriteResult& r, const QString& file, const std::function<bool(TFileWriteOutcome&)>& write);

  QPointer<TFolderWatcher> fWatch;
  QPointer<TBackgroundFileOperation> fOperation;
};
