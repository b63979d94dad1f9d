// The personal star rating read back from the picture's files (through U_FileRating), and
// its reload when another program changes a file. Writing it is the rating commands' job
// (session/U_RatingCommands.h).
#include "collection/U_VelkFileList.h"

#include "Common/U_Extensions.h"
#include "Common/U_FileFacts.h"
#include "Common/U_FileNames.h"
#include "collection/U_FileRating.h"


bool TVelkFileItem::LoadFileRating(const TImageParams* io, bool reload) {
  const TRatingRead r = ReadFileRating({FFilename, fSideJpeg}, Marks(), reload, HasSidecar(), io);
  SetHasSidecar(r.HasSidecar);
  return SetMarks(r.Marks);
}

void TVelkFileList::FileChangedOutside(const QString& fileName) {
  const bool sidecar = SameTextAscii(ExtractFileExt(fileName), u".xmp");
  TVelkFileItem* item = FindByFilename(fileName, sidecar);
  if (!item) return;
  // The stamp tells a new change from a second notification of one already handled. It
  // has the file system's full precision: with two-second steps, a change that another
  // program makes right after the previous one would be lost.
  if (FileWriteTime(fileName) == item->RatingAge()) return;
  const bool changed = item->LoadFileRating(nullptr, true);
  item->SetRatingAge(FileWriteTime(fileName));
  if (changed || item == CurrentFile()) DoFileChanged();
}
