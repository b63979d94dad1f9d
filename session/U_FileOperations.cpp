#include "session/U_FileOperations.h"

#include "Common/U_Extensions.h"
#include "Common/U_FileFacts.h"
#include "Common/U_FileNames.h"
#include "platform/U_FileCopy.h"
#include "platform/U_Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> gMoveAlwaysCopies{false};
std::mutex gHookLock;
std::function<void()> gBlockHook;

std::function<void()> BlockHook() {
  const std::lock_guard guard(gHookLock);
  return gBlockHook;
}

QString SystemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

bool Exists(const QString& path) {
  struct stat st{};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

dev_t DeviceOf(const QString& path) {
  struct stat st{};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

qint64 SizeOf(const QString& path) {
  struct stat st{};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

// The name without its last extension: what a picture shares with its sidecars and its
// side JPEG.
QString StemOf(const QString& name) { return ChangeFileExt(name, QString()); }

// Names are compared as a memory card's file system would: "IMG_1.JPG" and "img_1.jpg"
// are one file there.
QString Folded(const QString& name) { return name.toCaseFolded(); }

// A picture with its side JPEG and their sidecars: the files of one folder that share a
// stem. They travel together and keep a common stem.
struct TFamily {
  QString Folder;   // where they are
  QString Stem;
  QStringList Pictures;  // full paths, in list order
  QStringList Files;     // the pictures, then the sidecars
  QSet<QString> Kept;    // sidecars that also belong to a picture staying behind
  qint64 Bytes = 0;

  // The file's name in the destination when the family takes the stem to.
  QString NameAs(const QString& file, const QString& to) const {
    return to + ExtractFileName(file).mid(Stem.size());
  }
  // The names the family's pictures would read as their sidecars under the stem to, and
  // the names of its files there.
  QStringList ReadNames(const QString& to) const {
    QStringList names;
    for (const QString& file : Files) names << NameAs(file, to);
    names << to + QStringLiteral(".xmp");
    for (const QString& picture : Pictures) names << NameAs(picture, to) + QStringLiteral(".xmp");
    names.removeDuplicates();
    return names;
  }
  // "stem.xmp", in whatever case it is spelt among the files; empty when not among them.
  QString SharedSidecar() const {
    const QString shared = Folded(Stem + QStringLiteral(".xmp"));
    for (const QString& file : Files)
      if (Folded(ExtractFileName(file)) == shared) return file;
    return {};
  }
  bool HasSharedSidecar() const { return !SharedSidecar().isEmpty(); }
};

// The files of a folder, for the look whether a picture stays behind; listed once.
class TFolderListings {
public:
  const QStringList& Of(const QString& folder) {
    auto it = fListings.find(folder);
    if (it == fListings.end())
      it = fListings.insert(folder, QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System));
    return *it;
  }

  // The names of the folder's files that are name, compared without case.
  QStringList Spellings(const QString& folder, const QString& name) {
    auto it = fFolded.find(folder);
    if (it == fFolded.end()) {
      it = fFolded.insert(folder, {});
      for (const QString& listed : Of(folder)) (*it)[Folded(listed)] << listed;
    }
    return it->value(Folded(name));
  }

private:
  QHash<QString, QStringList> fListings;
  QHash<QString, QHash<QString, QStringList>> fFolded;
};

// A clean also takes the sidecars spelt in another case ("IMG_1.XMP" of "IMG_1.CR2"): this
// program does not read them, but other programs may, and one left behind in the folder
// would be taken for the sidecar of a later picture of the same name.
QStringList SidecarsInAnyCase(const QString& picture, TFolderListings& listings) {
  const QString folder = QFileInfo(picture).path();
  const QString name = ExtractFileName(picture);
  QStringList found;
  for (const QString& sidecar : {StemOf(name) + QStringLiteral(".xmp"), name + QStringLiteral(".xmp")})
    for (const QString& spelt : listings.Spellings(folder, sidecar)) {
      const QString path = folder + QLatin1Char('/') + spelt;
      if (path != picture && !found.contains(path) && QFileInfo(path).isFile()) found << path;
    }
  return found;
}

QList<TFamily> FamiliesOf(const QStringList& pictures, TFileOperationKind kind) {
  QList<TFamily> families;
  QHash<QString, qsizetype> byKey;
  QSet<QString> seen;
  for (const QString& listed : pictures) {
    const QString picture = QDir::cleanPath(QFileInfo(listed).absoluteFilePath());
    if (seen.contains(picture)) continue;
    seen.insert(picture);
    const QString folder = QFileInfo(picture).path();
    const QString stem = StemOf(ExtractFileName(picture));
    const QString key = folder + QLatin1Char('/') + stem;
    auto at = byKey.find(key);
    if (at == byKey.end()) {
      at = byKey.insert(key, families.size());
      families.append(TFamily{folder, stem, {}, {}, {}, 0});
    }
    families[*at].Pictures << picture;
  }
  TFolderListings listings;
  for (TFamily& family : families) {
    family.Files = family.Pictures;
    for (const QString& picture : family.Pictures)
      for (const QString& sidecar :
           kind == TFileOperationKind::Clean ? SidecarsInAnyCase(picture, listings) : SidecarsOf(picture))
        if (!family.Files.contains(sidecar) && !seen.contains(sidecar)) family.Files << sidecar;
    if (family.HasSharedSidecar() && kind != TFileOperationKind::Copy) {
      // Another picture of the folder with this stem keeps "stem.xmp".
      for (const QString& name : listings.Of(family.Folder)) {
        const QString path = family.Folder + QLatin1Char('/') + name;
        if (StemOf(name) == family.Stem && IsSupportedExtension(ExtractFileExt(name)) &&
            !family.Pictures.contains(path)) {
          family.Kept.insert(family.SharedSidecar());
          break;
        }
      }
    }
    for (const QString& file : family.Files) family.Bytes += SizeOf(file);
  }
  return families;
}

// One run of an operation: the list, the progress, and what this run has written into the
// destination folder.
class TRun {
public:
  TRun(TFileOperationKind kind, const QString& folder, IFileOperationHost& host)
      : fKind(kind), fFolder(folder), fHost(host) {}

  TFileOperationResult Run(const QStringList& pictures);

private:
  enum class TStep { Next, Stop };

  TStep Transfer(const TFamily& family);
  TStep Clean(const TFamily& family);
  bool ChooseStem(const TFamily& family, QString& stem, QStringList& toTrash, int& replacing);
  QString FreeStem(const TFamily& family) const;
  bool StemTaken(const QString& stem) const;
  void Report(const QString& file);
  bool Fail(const QString& file, const QString& reason) {
    fResult.Error = QStringLiteral("%1: %2").arg(file, reason);
    return false;
  }
  QString Target(const QString& name) const { return fFolder + QLatin1Char('/') + name; }

  const TFileOperationKind fKind;
  QString fFolder;
  IFileOperationHost& fHost;
  TFileOperationResult fResult;
  TFileOperationProgress fProgress;
  // Of the destination folder: the stems of the files that were there at the start, and
  // the names and stems this run has claimed, all folded.
  QSet<QString> fStemsThere;
  QSet<QString> fClaimedNames;
  QSet<QString> fClaimedStems;
};

void TRun::Report(const QString& file) {
  fProgress.File = file;
  fHost.Progress(fProgress);
}

TFileOperationResult TRun::Run(const QStringList& pictures) {
  const QList<TFamily> families = FamiliesOf(pictures, fKind);
  for (const TFamily& family : families) {
    fResult.Total += int(family.Pictures.size());
    fProgress.BytesTotal += family.Bytes;
  }
  fProgress.Pictures = fResult.Total;
  if (fKind != TFileOperationKind::Clean) {
    if (fFolder.isEmpty() || QDir::isRelativePath(fFolder)) {
      fResult.Error = QStringLiteral("\"%1\" is not a full folder path.").arg(fFolder);
      return fResult;
    }
    fFolder = QDir::cleanPath(fFolder);
    std::error_code made;
    std::filesystem::create_directories(QFile::encodeName(fFolder).toStdString(), made);
    if (made || !QFileInfo(fFolder).isDir()) {
      fResult.Error = QStringLiteral("%1: %2").arg(
          fFolder, made ? QString::fromLocal8Bit(made.message().c_str()) : SystemError(ENOTDIR));
      return fResult;
    }
    for (const QString& name : QDir(fFolder).entryList(QDir::Files | QDir::Hidden | QDir::System))
      fStemsThere.insert(Folded(StemOf(name)));
  }
  for (const TFamily& family : families) {
    if (fHost.StopRequested()) {
      fResult.Cancelled = true;
      break;
    }
    fProgress.Picture = fResult.Done + fResult.Skipped + 1;
    const TStep step = fKind == TFileOperationKind::Clean ? Clean(family) : Transfer(family);
    if (step == TStep::Stop) break;
  }
  fResult.Ok = !fResult.Cancelled && fResult.Error.isEmpty();
  return fResult;
}

bool TRun::StemTaken(const QString& stem) const {
  const QString folded = Folded(stem);
  return fStemsThere.contains(folded) || fClaimedStems.contains(folded);
}

QString TRun::FreeStem(const TFamily& family) const {
  for (int n = 2;; ++n) {
    const QString stem = QStringLiteral("%1 (%2)").arg(family.Stem).arg(n);
    if (StemTaken(stem)) continue;
    bool free = true;
    for (const QString& name : family.ReadNames(stem))
      if (fClaimedNames.contains(Folded(name)) || Exists(Target(name))) free = false;
    if (free) return stem;
  }
}

// The stem the family takes in the destination; false when it is not to go there (the
// user kept the file that is there, or stopped). toTrash: the files there that it replaces.
bool TRun::ChooseStem(const TFamily& family, QString& stem, QStringList& toTrash, int& replacing) {
  stem = family.Stem;
  const QStringList readNames = family.ReadNames(stem);
  // A sidecar the family brings would be read by every file of its stem already there.
  const bool bringsShared = family.HasSharedSidecar();
  bool ours = bringsShared && fClaimedStems.contains(Folded(stem));
  for (const QString& name : readNames) ours = ours || fClaimedNames.contains(Folded(name));
  if (ours) {
    stem = FreeStem(family);
    return true;
  }
  QStringList pictureThere, there;
  for (const QString& name : readNames) {
    if (!Exists(Target(name))) continue;
    there << Target(name);
    for (const QString& picture : family.Pictures)
      if (family.NameAs(picture, stem) == name) pictureThere << picture;
  }
  if (!pictureThere.isEmpty()) {
    const QString existing = Target(family.NameAs(pictureThere.first(), stem));
    switch (fHost.AskReplace(existing, pictureThere.first())) {
      case TReplaceDecision::Cancel: fResult.Cancelled = true; return false;
      case TReplaceDecision::Skip: fResult.Skipped += int(family.Pictures.size()); return false;
      case TReplaceDecision::Replace: break;
    }
    toTrash = there;
    replacing = int(pictureThere.size());
    return true;
  }
  if (!there.isEmpty() || (bringsShared && fStemsThere.contains(Folded(stem)))) stem = FreeStem(family);
  return true;
}

TRun::TStep TRun::Transfer(const TFamily& family) {
  const bool moving = fKind == TFileOperationKind::Move;
  // The folder the pictures are in already holds them: nothing to do, and above all a
  // move must not delete the only copy.
  if (IsSameFile(family.Pictures.first(), Target(ExtractFileName(family.Pictures.first())))) {
    fResult.Done += int(family.Pictures.size());
    fProgress.BytesDone += family.Bytes;
    Report(family.Pictures.first());
    return TStep::Next;
  }
  Report(family.Pictures.first());
  QString stem;
  QStringList toTrash;
  int replacing = 0;
  if (!ChooseStem(family, stem, toTrash, replacing)) {
    if (fResult.Cancelled) return TStep::Stop;
    fProgress.BytesDone += family.Bytes;
    Report(family.Pictures.first());
    return TStep::Next;
  }

  const qsizetype count = family.Files.size();
  QStringList targets;
  for (const QString& file : family.Files) targets << Target(family.NameAs(file, stem));
  const bool otherDevice = DeviceOf(family.Folder) != DeviceOf(fFolder);
  // Which files are copied (into temporary files first) and which are renamed.
  QList<bool> copies;
  for (const QString& file : family.Files)
    copies << (!moving || otherDevice || gMoveAlwaysCopies || family.Kept.contains(file));

  QStringList temporaries(count);
  const auto discard = [&] {
    for (const QString& temp : temporaries)
      if (!temp.isEmpty()) DiscardCopy(temp);
  };
  for (qsizetype i = 0; i < count; ++i) {
    if (!copies[i]) continue;
    Report(family.Files[i]);
    QString reason;
    const bool verify = moving && !family.Kept.contains(family.Files[i]);
    const bool copied = CopyToTemporary(family.Files[i], targets[i], verify, temporaries[i], &reason,
                                        [this](qint64 bytes) {
                                          fProgress.BytesDone += bytes;
                                          fProgress.BytesCopied += bytes;
                                          fHost.Progress(fProgress);
                                          if (const std::function<void()> hook = BlockHook()) hook();
                                          return !fHost.StopRequested();
                                        });
    if (!copied) {
      discard();
      if (fHost.StopRequested()) {
        fResult.Cancelled = true;
        return TStep::Stop;
      }
      Fail(family.Files[i], reason);
      return TStep::Stop;
    }
  }

  // From here on the family goes through without a stop: its files are ready.
  QList<TTrashEntry> trashed;
  const auto restore = [&] {
    for (const TTrashEntry& entry : trashed) RestoreFromTrash(entry, nullptr);
  };
  for (const QString& old : toTrash) {
    TTrashEntry entry;
    QString reason;
    if (!MoveToTrash(old, &reason, &entry)) {
      restore();
      discard();
      Fail(old, reason);
      return TStep::Stop;
    }
    trashed << entry;
  }

  QList<bool> placed(count, false);
  for (qsizetype i = 0; i < count; ++i) {
    int code = 0;
    if (copies[i]) {
      code = CommitCopy(temporaries[i], targets[i]);
      if (code == 0) temporaries[i].clear();
    } else {
      // The look first: a file system without a rename that refuses to replace would
      // take the name from a file that appeared meanwhile.
      code = Exists(targets[i]) ? EEXIST : RenameFile(family.Files[i], targets[i], false);
    }
    if (code != 0) {
      // Back to how it was: what was placed goes, what was renamed comes back.
      for (qsizetype j = 0; j < i; ++j) {
        if (copies[j]) ::unlink(QFile::encodeName(targets[j]).constData());
        else RenameFile(targets[j], family.Files[j], false);
      }
      discard();
      restore();
      Fail(family.Files[i], SystemError(code));
      return TStep::Stop;
    }
    placed[i] = true;
    if (!copies[i]) fProgress.BytesDone += SizeOf(targets[i]);
  }
  if (moving) {
    SyncFolderOf(targets.first());
    for (qsizetype i = 0; i < count; ++i) {
      if (!copies[i] || family.Kept.contains(family.Files[i])) continue;
      if (::unlink(QFile::encodeName(family.Files[i]).constData()) != 0) {
        Fail(family.Files[i],
             QStringLiteral("copied, but the original could not be deleted: %1").arg(SystemError(errno)));
        return TStep::Stop;
      }
    }
  }
  for (const QString& name : family.ReadNames(stem)) fClaimedNames.insert(Folded(name));
  fClaimedStems.insert(Folded(stem));
  fResult.Done += int(family.Pictures.size());
  fResult.Replaced += replacing;
  if (stem != family.Stem)
    for (const QString& picture : family.Pictures)
      fResult.Renamed << TRenamedPicture{picture, Target(family.NameAs(picture, stem))};
  Report(family.Pictures.first());
  return TStep::Next;
}

TRun::TStep TRun::Clean(const TFamily& family) {
  QList<TTrashEntry> trashed;
  for (const QString& file : family.Files) {
    if (family.Kept.contains(file)) continue;
    Report(file);
    TTrashEntry entry;
    QString reason;
    if (!MoveToTrash(file, &reason, &entry)) {
      // The picture stays whole: what went already comes back.
      for (const TTrashEntry& done : trashed) RestoreFromTrash(done, nullptr);
      Fail(file, reason);
      return TStep::Stop;
    }
    trashed << entry;
  }
  fResult.Done += int(family.Pictures.size());
  fProgress.BytesDone += family.Bytes;
  Report(family.Pictures.first());
  return TStep::Next;
}

// What became of the pictures not done: a copy leaves every picture where it is anyway.
QString Untouched(TFileOperationKind kind) {
  return kind == TFileOperationKind::Copy ? QStringLiteral(".") : QStringLiteral("; the others are where they were.");
}

QString Counted(int n, const char* one, const char* many) {
  return n == 1 ? QString::fromLatin1(one) : QString::fromLatin1(many).arg(n);
}

}  // namespace

QStringList SidecarsOf(const QString& picture) {
  QStringList found;
  for (const QString& candidate : {ChangeFileExt(picture, QStringLiteral(".xmp")), picture + QStringLiteral(".xmp")}) {
    if (candidate == picture || found.contains(candidate)) continue;
    if (QFileInfo(candidate).isFile()) found << candidate;
  }
  return found;
}

TFileOperationResult RunFileOperation(TFileOperationKind kind, const QStringList& pictures,
                                      const QString& folder, IFileOperationHost& host) {
  return TRun(kind, folder, host).Run(pictures);
}

TFileOperationReport ReportFileOperation(TFileOperationKind kind, const TFileOperationResult& r,
                                         bool quietOnSuccess) {
  const char* verb = kind == TFileOperationKind::Copy   ? "copied"
                     : kind == TFileOperationKind::Move ? "moved"
                                                        : "deleted";
  TFileOperationReport report;
  QStringList parts;
  if (r.Ok) {
    if (quietOnSuccess && r.Renamed.isEmpty() && r.Skipped == 0 && r.Replaced == 0) return report;
    parts << QStringLiteral("%1 images have been %2.").arg(r.Done).arg(QLatin1String(verb));
  } else if (r.Cancelled) {
    const char* what = kind == TFileOperationKind::Copy   ? "Copying"
                       : kind == TFileOperationKind::Move ? "Moving"
                                                          : "Cleaning";
    parts << QStringLiteral("%1 was cancelled: %2 of %3 images have been %4%5")
                 .arg(QLatin1String(what))
                 .arg(r.Done)
                 .arg(r.Total)
                 .arg(QLatin1String(verb), Untouched(kind));
  } else {
    report.Icon = TMsgIcon::Warning;
    parts << (kind == TFileOperationKind::Copy   ? QStringLiteral("Error copying files.")
              : kind == TFileOperationKind::Move ? QStringLiteral("Error moving files.")
                                                 : QStringLiteral("Error deleting files."));
    parts << QStringLiteral("%1 of %2 images have been %3 before it%4\n%5")
                 .arg(r.Done)
                 .arg(r.Total)
                 .arg(QLatin1String(verb), Untouched(kind), r.Error);
  }
  if (r.Skipped > 0)
    parts << Counted(r.Skipped, "1 image was skipped: the file of its name in the destination folder was kept.",
                     "%1 images were skipped: the files of their names in the destination folder were kept.");
  if (r.Replaced > 0)
    parts << Counted(r.Replaced, "1 image in the destination folder was replaced; it is in the trash, with its sidecars.",
                     "%1 images in the destination folder were replaced; they are in the trash, with their sidecars.");
  if (!r.Renamed.isEmpty()) {
    QString renamed = Counted(int(r.Renamed.size()), "1 image got a new name, because its name was taken:",
                              "%1 images got new names, because their names were taken:");
    constexpr qsizetype kListed = 10;
    for (qsizetype i = 0; i < std::min(kListed, r.Renamed.size()); ++i)
      renamed += QStringLiteral("\n%1 \u2192 %2").arg(r.Renamed[i].Source, ExtractFileName(r.Renamed[i].Target));
    if (r.Renamed.size() > kListed) renamed += QStringLiteral("\nand %1 more.").arg(r.Renamed.size() - kListed);
    parts << renamed;
  }
  report.Text = parts.join(QStringLiteral("\n\n"));
  return report;
}

void SetMoveAlwaysCopies(bool always) { gMoveAlwaysCopies = always; }

void SetFileOperationBlockHook(std::function<void()> hook) {
  const std::lock_guard guard(gHookLock);
  gBlockHook = std::move(hook);
}
