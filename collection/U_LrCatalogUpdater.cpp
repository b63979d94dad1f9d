#include "collection/U_LrCatalogUpdater.h"

#include "Common/U_DebugLog.h"
#include "collection/U_LightroomCatalog.h"
#include "collection/U_VelkFileList.h"

#include <algorithm>

namespace {

// File names match as the collection's look-up matches them: ASCII letters without
// regard to case, every other character exactly.
QString FoldAscii(const QString& name) {
  QString folded(name.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    folded[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
  }
  return folded;
}

}  // namespace

TLrCatalogUpdater::TLrCatalogUpdater(const TVelkFileList* fileList, const QString& catalogFile,
                                     QObject* parent)
    : QObject(parent), FFileList(fileList), FCatalogFile(catalogFile) {}

TLrCatalogUpdater::~TLrCatalogUpdater() {
  Cancel();
  if (fThread.joinable()) fThread.join();
}

void TLrCatalogUpdater::Start() {
  if (fStarted) return;
  fStarted = true;
  if (FFileList) {
    for (int32_t i = 0; i < FFileList->Count(); ++i) {
      const TVelkFileItem* item = FFileList->GetItem(i);
      // The first of equal names wins, as in the collection's own look-up.
      const QString key = FoldAscii(item->Filename());
      if (!fSnapshot.contains(key)) fSnapshot.insert(key, item->EffectiveRating());
    }
  }
  fThread = std::thread([this] { Execute(); });
}

void TLrCatalogUpdater::Cancel() {
  {
    std::lock_guard g(fLock);
    FCancelled.store(true);
  }
  fWake.notify_all();
}

int32_t TLrCatalogUpdater::Position() const {
  std::lock_guard g(fLock);
  return FPosition;
}

int32_t TLrCatalogUpdater::Total() const {
  std::lock_guard g(fLock);
  return FTotal;
}

QString TLrCatalogUpdater::CurrentFile() const {
  std::lock_guard g(fLock);
  return FCurrentFile;
}

QString TLrCatalogUpdater::LastError() const {
  std::lock_guard g(fLock);
  return fError;
}

void TLrCatalogUpdater::SetError(const QString& error) {
  DebugLog(QStringLiteral("Catalog update: %1").arg(error));
  std::lock_guard g(fLock);
  fError = error;
}

void TLrCatalogUpdater::Execute() {
  TLrCatalogOptions options;
  options.Writable = true;
  options.BusyTimeoutMs = fBusyTimeoutMs;
  options.Abort = &FCancelled;
  QString openError;
  std::unique_ptr<TLightroomCatalog> catalog =
      TLightroomCatalog::Open(FCatalogFile, &openError, options);
  if (!catalog) {
    SetError(openError);
  } else {
    const TLrFileCollection& files = catalog->Files();
    {
      std::lock_guard g(fLock);
      FTotal = files.Count();
    }
    QString updateError;
    for (int32_t i = 0; i < files.Count() && !Cancelled(); ++i) {
      TLrFileItem* row = files.Items(i);
      {
        std::lock_guard g(fLock);
        FCurrentFile = row->BaseName();
      }
      const auto found = fSnapshot.constFind(FoldAscii(row->GetFullName()));
      // Only a rating that differs is written: an unrated picture leaves a NULL rating
      // NULL (it reads as 0), and a row that already holds its stars stays untouched.
      const int32_t stars = found != fSnapshot.cend() ? std::clamp(*found, 0, 5) : 0;
      if (found != fSnapshot.cend() && stars != row->Rating() && !row->SetRating(stars)) {
        // Lightroom holding the catalog locked fails every further row the same way.
        updateError = QStringLiteral("Failed to update database \"%1\" : %2")
                          .arg(FCatalogFile, catalog->LastError());
        break;
      }
      {
        std::lock_guard g(fLock);
        FPosition = i;
      }
      if (!NotifyPositionAndWait()) break;
      Pause();
    }
    if (!updateError.isEmpty())
      SetError(updateError);
    else if (!catalog->LoadError().isEmpty())
      SetError(QStringLiteral("Failed to read database \"%1\" : %2")
                   .arg(FCatalogFile, catalog->LoadError()));
    catalog.reset();  // closed by the thread that used it
  }
  if (Cancelled()) {
    std::lock_guard g(fLock);
    fError.clear();  // a wait for a lock that the cancel ended is no failure
  }
  QMetaObject::invokeMethod(this, "DoTerminate", Qt::QueuedConnection);
}

// The handler reads Position and CurrentFile while this thread waits, and may cancel.
bool TLrCatalogUpdater::NotifyPositionAndWait() {
  std::unique_lock l(fLock);
  const quint64 sent = ++fPosted;
  l.unlock();
  QMetaObject::invokeMethod(this, "DoPositionChanged", Qt::QueuedConnection);
  l.lock();
  fWake.wait(l, [&] { return fHandled >= sent || FCancelled.load(); });
  return !FCancelled.load();
}

void TLrCatalogUpdater::Pause() {
  std::unique_lock l(fLock);
  fWake.wait_for(l, fRowPause, [&] { return FCancelled.load(); });
}

void TLrCatalogUpdater::DoPositionChanged() {
  emit OnPositionChanged(this);
  {
    std::lock_guard g(fLock);
    fHandled = fPosted;
  }
  fWake.notify_all();
}

void TLrCatalogUpdater::DoTerminate() {
  if (fThread.joinable()) fThread.join();  // it has posted this as its last act
  fTerminated = true;
  emit Terminated(this);
}
