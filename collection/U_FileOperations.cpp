#include "collection/U_FileOperations.h"

#include "Common/U_FileFacts.h"
#include "Common/U_FileNames.h"
#include "collection/U_ReplaceQuestion.h"
#include "platform/U_FileCopy.h"
#include "platform/U_Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> gMoveAlwaysCopies{false};

struct TPictureFiles {
  QString Picture;
  QStringList Files;  // the picture first, then its sidecars
};

// Each picture once, with the sidecars that no earlier entry claimed: a RAW file and its
// side JPEG share "name.xmp", which goes with the first of them.
QList<TPictureFiles> WithSidecars(const QStringList& pictures) {
  QSet<QString> claimed;
  for (const QString& picture : pictures) claimed.insert(QDir::cleanPath(picture));
  QSet<QString> seen;
  QList<TPictureFiles> groups;
  for (const QString& picture : pictures) {
    const QString clean = QDir::cleanPath(picture);
    if (seen.contains(clean)) continue;
    seen.insert(clean);
    TPictureFiles group{clean, {clean}};
    for (const QString& sidecar : SidecarsOf(clean)) {
      if (claimed.contains(sidecar)) continue;
      claimed.insert(sidecar);
      group.Files << sidecar;
    }
    groups << group;
  }
  return groups;
}

bool Exists(const QString& path) {
  struct stat st{};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

dev_t DeviceOf(const QString& path) {
  struct stat st{};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

QString SystemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Does one picture's files; false with the reason in error.
using TPictureWork = std::function<bool(const TPictureFiles&, TFileOperationResult&, QString& error)>;

// Runs work over the pictures under a progress dialog that may stop it between pictures.
// work itself counts the picture or a skip, or sets Cancelled.
TFileOperationResult RunWithProgress(const QList<TPictureFiles>& groups, const QString& title,
                                     IUserInterface& ui, const TPictureWork& work) {
  TFileOperationResult result;
  const std::unique_ptr<IProgressDialog> progress = ui.CreateProgressDialog();
  const qint64 total = groups.size();
  if (progress) {
    progress->SetTitle(title);
    progress->SetProgress(0, total);
    progress->Start();
  }
  for (qint64 i = 0; i < total; ++i) {
    if (progress && progress->HasUserCancelled()) {
      result.Cancelled = true;
      break;
    }
    const TPictureFiles& group = groups[i];
    if (progress) {
      progress->SetLine(1, QStringLiteral("Picture %1 of %2").arg(i + 1).arg(total), false);
      progress->SetLine(2, group.Picture, true);
    }
    QString error;
    if (!work(group, result, error)) {
      result.Error = error;
      break;
    }
    if (result.Cancelled) break;
    if (progress) progress->SetProgress(i + 1, total);
  }
  if (progress) progress->Stop();
  result.Ok = !result.Cancelled && result.Error.isEmpty();
  return result;
}

// One file into the folder, by copy or by move.
using TFileTransfer = std::function<bool(const QString& source, const QString& target, bool replace,
                                         QString& error)>;

// Copy and move: each picture's files land in folder under their own names. A picture
// whose files already stand there asks once for all of them, so that a picture never
// ends up beside another picture's sidecar.
TFileOperationResult TransferPictures(const QStringList& pictures, const QString& folder,
                                      IUserInterface& ui, bool moving, const TFileTransfer& transfer) {
  std::error_code made;
  std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), made);
  if (made) {
    TFileOperationResult failed;
    failed.Error = QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(made.message().c_str()));
    return failed;
  }
  TReplaceQuestion question(ui, moving);
  const QString title = moving ? QStringLiteral("Moving pictures") : QStringLiteral("Copying pictures");
  return RunWithProgress(
      WithSidecars(pictures), title, ui,
      [&](const TPictureFiles& group, TFileOperationResult& result, QString& error) {
        QStringList targets;
        for (const QString& file : group.Files)
          targets << QDir::cleanPath(folder + QLatin1Char('/') + ExtractFileName(file));
        bool replace = false;
        for (qsizetype i = 0; i < targets.size(); ++i) {
          // The file itself (the folder it already is in, or another name of it) is no
          // file to replace.
          if (!Exists(targets[i]) || IsSameFile(group.Files[i], targets[i])) continue;
          const TReplaceDecision decision = question.Ask(targets[i], group.Files[i]);
          if (decision == TReplaceDecision::Cancel) {
            result.Cancelled = true;
            return true;
          }
          if (decision == TReplaceDecision::Skip) {
            ++result.Skipped;
            ++result.Pictures;
            return true;
          }
          replace = true;
          break;
        }
        for (qsizetype i = 0; i < targets.size(); ++i) {
          if (IsSameFile(group.Files[i], targets[i])) continue;
          QString reason;
          if (!transfer(group.Files[i], targets[i], replace, reason)) {
            error = QStringLiteral("%1: %2").arg(group.Files[i], reason);
            return false;
          }
        }
        ++result.Pictures;
        return true;
      });
}

bool CopyOne(const QString& source, const QString& target, bool replace, QString& error) {
  return CopyFileComplete(source, target, replace, false, &error);
}

bool MoveOne(const QString& source, const QString& target, bool replace, QString& error) {
  if (!gMoveAlwaysCopies) {
    const int code = RenameFile(source, target, replace);
    if (code == 0) return true;
    if (code != EXDEV) {
      error = SystemError(code);
      return false;
    }
  }
  // Another file system: the source goes only once its copy is known to be whole.
  const bool fromAnotherDevice = DeviceOf(source) != DeviceOf(QFileInfo(target).absolutePath());
  if (!CopyFileComplete(source, target, replace, fromAnotherDevice, &error)) return false;
  if (::unlink(QFile::encodeName(source).constData()) != 0) {
    error = QStringLiteral("copied, but the original could not be deleted: %1").arg(SystemError(errno));
    return false;
  }
  return true;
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

TFileOperationResult CopyPictures(const QStringList& pictures, const QString& folder, IUserInterface& ui) {
  return TransferPictures(pictures, folder, ui, false, CopyOne);
}

TFileOperationResult MovePictures(const QStringList& pictures, const QString& folder, IUserInterface& ui) {
  return TransferPictures(pictures, folder, ui, true, MoveOne);
}

TFileOperationResult CleanPictures(const QStringList& pictures, IUserInterface& ui) {
  return RunWithProgress(WithSidecars(pictures), QStringLiteral("Moving pictures to the trash"), ui,
                         [](const TPictureFiles& group, TFileOperationResult& result, QString& error) {
                           for (const QString& file : group.Files) {
                             QString reason;
                             if (!MoveToTrash(file, &reason)) {
                               error = QStringLiteral("%1: %2").arg(file, reason);
                               return false;
                             }
                           }
                           ++result.Pictures;
                           return true;
                         });
}

void SetMoveAlwaysCopies(bool always) { gMoveAlwaysCopies = always; }
