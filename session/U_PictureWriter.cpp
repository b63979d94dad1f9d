#include "session/U_PictureWriter.h"

#include "Common/U_Extensions.h"
#include "Common/U_FileFacts.h"
#include "Common/U_FileNames.h"
#include "session/U_BackgroundFileOperation.h"
#include "loading/U_ExifRotate.h"
#include "loading/U_SavePicture.h"
#include "platform/U_FolderWatcher.h"
#include "platform/U_Trash.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

const TFileWriteOutcome* TPictureWriteResult::Failure() const {
  for (const TFileWriteOutcome& f : Files)
    if (!f.Ok) return &f;
  return nullptr;
}

TPictureWriter::TPictureWriter(TFolderWatcher* watch, TBackgroundFileOperation* operation, QObject* parent)
    : QObject(parent), fWatch(watch), fOperation(operation) {}

QStringList TPictureWriter::WithSidecars(const QStringList& pictures) {
  QStringList files;
  for (const QString& picture : pictures) {
    if (picture.isEmpty()) continue;
    // Both spellings of a sidecar, whether there is one yet or not: a write may make it.
    files << picture << ChangeFileExt(picture, QStringLiteral(".xmp")) << picture + QStringLiteral(".xmp");
  }
  return files;
}

void TPictureWriter::Pause(const QStringList& files) {
  if (fWatch) fWatch->Pause(files);
}

void TPictureWriter::Resume(const QStringList& files) {
  if (fWatch) fWatch->Resume(files);
}

void TPictureWriter::Changed(const QString& file, TPictureChange kind) { emit PictureChanged(file, kind); }

bool TPictureWriter::WriteOne(TPictureWriteResult& r, const QString& file,
                              const std::function<bool(TFileWriteOutcome&)>& write) {
  TFileWriteOutcome f;
  f.File = file;
  const QStringList touched{file};
  Pause(touched);
  f.Ok = write(f);
  Resume(touched);
  r.Files.append(f);
  if (f.Ok) Changed(file, r.Kind);
  return f.Ok;
}

TPictureWriteResult TPictureWriter::WriteMarks(const TRatingFiles& files, const TPictureMarks& marks,
                                               bool writeRating) {
  TPictureWriteResult r;
  r.Kind = TPictureChange::Marks;
  const QStringList touched = WithSidecars({files.Picture, files.SideJpeg});
  Pause(touched);
  const TRatingWrite w = SaveFileRating(files, marks, writeRating);
  Resume(touched);
  r.Ok = w.Ok;
  r.Refused = w.Disabled;
  r.HadSidecar = w.HadSidecar;
  if (w.Disabled) return r;
  r.Files.append({files.Picture, w.Ok, w.ReadOnly, w.Error});
  // The side JPEG is written once the picture's own write succeeded.
  if (w.Ok && !files.SideJpeg.isEmpty() && writeRating)
    r.Files.append({files.SideJpeg, !w.SideJpegFailed, w.SideJpegReadOnly, w.SideJpegError});
  for (TFileWriteOutcome& f : r.Files) {
    if (f.ReadOnly && f.Error.isEmpty()) f.Error = QStringLiteral("File is read-only.");
    if (f.Ok) Changed(f.File, TPictureChange::Marks);
  }
  return r;
}

TPictureWriteResult TPictureWriter::Rotate(const QString& file, bool counterClockwise) {
  TPictureWriteResult r;
  r.Kind = TPictureChange::Rotation;
  if (!IsJpegFile(file)) {
    r.Refused = true;
    return r;
  }
  if (IsReadOnlyFile(file)) {
    r.Files.append({file, false, true, QStringLiteral("File is read-only.")});
    return r;
  }
  TRotateResult result = TRotateResult::WriteFailed;
  r.Ok = WriteOne(r, file, [&](TFileWriteOutcome& f) {
    result = RotateJpegOrientation(file, counterClockwise, &f.Error);
    return result == TRotateResult::Ok;
  });
  // Nothing was written: there is no orientation to turn.
  if (result == TRotateResult::NoExif) {
    r.Files.clear();
    r.Refused = true;
  }
  return r;
}

TPictureWriteResult TPictureWriter::WriteMetadata(const QString& file, const TMetadataChanges& changes) {
  TPictureWriteResult r;
  r.Kind = TPictureChange::Metadata;
  r.Ok = WriteOne(r, file, [&](TFileWriteOutcome& f) {
    const bool ok = SaveMetadataChanges(file, changes, &f.Error);
    if (!ok) f.ReadOnly = IsReadOnlyFile(file);
    return ok;
  });
  return r;
}

namespace {

// A clean on this thread asks nothing: it replaces nothing, and one photo is too quick to stop.
class TQuietClean : public IFileOperationHost {
public:
  bool StopRequested() override { return false; }
  TReplaceDecision AskReplace(const QString&, const QString&) override { return TReplaceDecision::Skip; }
  void Progress(const TFileOperationProgress&) override {}
};

}  // namespace

TPictureWriteResult TPictureWriter::MoveToTrash(const QStringList& pictures) {
  TPictureWriteResult r;
  r.Kind = TPictureChange::Trash;
  r.Ok = true;
  // The photos: the pictures of one folder that share a name but for the extension (a RAW
  // file and its side JPEG) go together, as the clean groups them.
  QList<QStringList> photos;
  QHash<QString, qsizetype> byStem;
  for (const QString& picture : pictures) {
    if (picture.isEmpty()) continue;
    const QString key = ChangeFileExt(picture, QString());
    auto at = byStem.find(key);
    if (at == byStem.end()) {
      at = byStem.insert(key, photos.size());
      photos.append(QStringList());
    }
    if (!photos[*at].contains(picture)) photos[*at] << picture;
  }
  for (const QStringList& photo : photos) {
    const QStringList touched = WithSidecars(photo);
    Pause(touched);
    TQuietClean host;
    const TFileOperationResult done = RunFileOperation(TFileOperationKind::Clean, photo, QString(), host);
    Resume(touched);
    // The clean names the file that stopped it ("file: reason"); the photo is whole again.
    r.Files.append(TFileWriteOutcome{photo.first(), done.Ok, false, done.Error});
    if (!done.Ok) {
      r.Ok = false;
      continue;
    }
    for (const QString& picture : photo) Changed(picture, TPictureChange::Trash);
  }
  return r;
}

TPictureWriteResult TPictureWriter::SaveAs(const QImage& picture, const QString& file) {
  TPictureWriteResult r;
  r.Kind = TPictureChange::SavedAs;
  r.Ok = WriteOne(r, file, [&](TFileWriteOutcome& f) { return SavePictureAs(picture, file, &f.Error); });
  return r;
}

bool TPictureWriter::FileOperationRunning() const { return fOperation && fOperation->Running(); }

bool TPictureWriter::StartFileOperation(TFileOperationKind kind, const QStringList& pictures, const QString& folder,
                                        std::function<void(const TPictureWriteResult&)> afterwards,
                                        bool quietOnSuccess) {
  if (!fOperation || fOperation->Running()) return false;
  // Where each picture arrives unless its name is taken there: a picture it replaces is
  // one that a cache may hold.
  QStringList targets;
  const QString into = folder.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(folder));
  if (kind != TFileOperationKind::Clean && !into.isEmpty())
    for (const QString& picture : pictures) targets << into + QLatin1Char('/') + ExtractFileName(picture);
  // Only what arrives is written in a folder: the pictures that leave (or are read) go
  // on being watched, the work may take minutes.
  const QStringList touched = WithSidecars(targets);
  Pause(touched);
  const bool started = fOperation->Start(
      kind, pictures, folder,
      [self = QPointer<TPictureWriter>(this), kind, pictures, targets, touched,
       afterwards = std::move(afterwards)](const TFileOperationResult& done) {
        if (!self) return;  // the owner is closing
        self->Resume(touched);
        TPictureWriteResult r;
        r.Kind = kind == TFileOperationKind::Copy   ? TPictureChange::Copy
                 : kind == TFileOperationKind::Move ? TPictureChange::Move
                                                    : TPictureChange::Trash;
        r.Ok = done.Ok;
        r.Cancelled = done.Cancelled;
        r.Operation = done;
        // The account names only the picture that stopped the work ("file: reason").
        if (!done.Ok && !done.Cancelled && !done.Error.isEmpty()) r.Files.append({QString(), false, false, done.Error});
        // Every picture that may have changed: one left behind unchanged only costs a
        // new read of it.
        QStringList changed;
        if (kind != TFileOperationKind::Copy) changed << pictures;
        for (const QString& target : targets)
          if (!changed.contains(target)) changed << target;
        for (const TRenamedPicture& renamed : done.Renamed)
          if (!changed.contains(renamed.Target)) changed << renamed.Target;
        for (const QString& file : changed) self->Changed(file, r.Kind);
        if (afterwards) afterwards(r);
      },
      quietOnSuccess);
  if (!started) Resume(touched);
  return started;
}
