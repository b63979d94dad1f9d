#pragma once
// Copying, moving and cleaning a list of pictures, as the rate-filter wizard and the grid
// act on a selection. Every picture takes its sidecars ("name.xmp" and "name.ext.xmp")
// along; a clean takes them in any case ("NAME.XMP"), so that none stays behind for a
// later picture of the name. The work runs on whatever thread calls it (see U_BackgroundFileOperation.h for
// the user's side) and never loses a picture:
//
// - A picture, its side JPEG (the same name in the same folder) and their sidecars are one
//   unit: it is wholly done or, after a stop or a failure, wholly where it was.
// - Nothing this operation wrote is ever overwritten by it: when two pictures of the list
//   would take one name in the destination folder (camera counters repeat across folders),
//   the later one gets a free name, "IMG_0001 (2).jpg", with its sidecars renamed alike.
// - A picture is never put beside a sidecar that is not its own: a sidecar already in the
//   destination that the new picture would read, or one it would bring to a picture there,
//   gives the new picture a free name as well.
// - A file already there under a picture's name is replaced only when the host says so;
//   it then goes to the trash with its sidecars, from where it can be restored.
// - Between file systems a move deletes the source only once its copy is complete and
//   read back from the disk with the same checksum.

#include "Common/U_UserInterface.h"
#include "session/U_ReplaceQuestion.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

enum class TFileOperationKind { Copy, Move, Clean };

// A picture that arrived under a new name because its own was taken.
struct TRenamedPicture {
  QString Source;  // where it came from
  QString Target;  // where it is now
};

struct TFileOperationResult {
  bool Ok = false;         // every picture done or skipped by the user's choice
  bool Cancelled = false;  // stopped; what was done before stays done
  int Total = 0;           // pictures in the list, each once
  int Done = 0;            // copied, moved or trashed
  int Skipped = 0;         // the user chose to keep the file that was there
  int Replaced = 0;        // pictures of the destination that went to the trash for new ones
  QList<TRenamedPicture> Renamed;
  QString Error;           // the failure that stopped the work: "file: reason"
};

// Where the work is; the bytes count every file of the list, sidecars included.
struct TFileOperationProgress {
  int Picture = 0;    // the (first) picture being worked on, from 1
  int Pictures = 0;
  QString File;       // the file being worked on
  qint64 BytesDone = 0, BytesTotal = 0;
  qint64 BytesCopied = 0;  // of BytesDone, those written (a rename writes none)
};

// What the work needs of whoever runs it. Called on the working thread.
class IFileOperationHost {
public:
  virtual ~IFileOperationHost() = default;
  // Asked between files and between the blocks of a copy; a picture half copied is
  // then taken back.
  virtual bool StopRequested() = 0;
  // existing is a picture in the destination folder, incoming the one that would take its name.
  virtual TReplaceDecision AskReplace(const QString& existing, const QString& incoming) = 0;
  virtual void Progress(const TFileOperationProgress& progress) = 0;
};

// The sidecars of picture that exist: "name.xmp" and "name.ext.xmp".
QStringList SidecarsOf(const QString& picture);

// pictures: full paths in list order. folder: the destination of a copy or move (made with
// its parents), unused by a clean. The work stops at the first failure.
//
// A sidecar that a picture shares with another picture that is not in the list ("IMG_1.xmp"
// of IMG_1.CR2 when only IMG_1.jpg goes) stays with the one left behind: a move copies it,
// a clean leaves it.
TFileOperationResult RunFileOperation(TFileOperationKind kind, const QStringList& pictures,
                                      const QString& folder, IFileOperationHost& host);

// The message that tells the user how it went. quietOnSuccess: nothing (an empty text)
// when every picture was done under its own name.
struct TFileOperationReport {
  QString Text;
  TMsgIcon Icon = TMsgIcon::Information;
};
TFileOperationReport ReportFileOperation(TFileOperationKind kind, const TFileOperationResult& result,
                                         bool quietOnSuccess = false);

// For tests: a move then copies and deletes even within one file system, the way it works
// between two.
void SetMoveAlwaysCopies(bool always);
// For tests: called on the working thread after each block that a copy wrote.
void SetFileOperationBlockHook(std::function<void()> hook);
