#include "session/U_Session.h"

#include "Common/U_AppInfo.h"
#include "Common/U_DebugLog.h"
#include "Common/U_UserInterface.h"
#include "session/U_BackgroundFileOperation.h"
#include "collection/U_PrecacheRunner.h"
#include "collection/U_VelkFileList.h"
#include "platform/U_FolderWatcher.h"
#include "session/U_RatingClient.h"
#include "loading/U_MyImageLoader.h"
#include "loading/U_ThumbnailService.h"
#include "online/C_NetUpdater.h"
#include "online/U_StatsTracking.h"
#include "platform/U_SecretStore.h"
#include "platform/U_SettingsStore.h"
#include "session/U_CollectionLoading.h"
#include "session/U_CollectionWatch.h"
#include "session/U_PictureWriter.h"
#include "session/U_MarksHistory.h"
#include "session/U_RatingCommands.h"
#include "session/U_TokenStoreKeeper.h"
#include "session/U_UploadSession.h"
#include "session/U_ViewLoader.h"

#include <QDeadlineTimer>

TSession::TSession(TSettingsStore& store, IUserInterface& ui, QObject* parent)
    : QObject(parent), fStore(store), fUi(ui), fSettings(TAppSettings::Read(store)) {
  fFiles = std::make_unique<TVelkFileList>(fSettings);
  // Both follow the folders the collection opens, the rating client first: it takes back
  // the counters of a reloaded folder before anything shows them.
  fRating = std::make_unique<TRatingClient>(*fFiles, fSettings, &fUi);
  fFolderWatch = new TFolderWatcher(this);
  WatchCollection(*fFolderWatch, *fFiles);
  fUploads = std::make_unique<TUploadSession>(*fFiles, *fRating, &fUi);
  fPrecachers = std::make_unique<TPrecacheRunner>();
  connect(fPrecachers.get(), &TPrecacheRunner::RatingChanged, this, [this] { fFiles->DoFileChanged(); });
  fImageLoader = std::make_unique<TMyImageLoader>(this);
  // The pass phrase reads the tokens of earlier versions once, so that they can move.
  fTokens = std::make_unique<TTokenKeeper>(this, fStore, fUploads->Dropbox(), QStringLiteral("Dropbox"),
                                           std::make_shared<TSecretStore>(fSettings.TokenPassPhrase));
  // Every sign-in and refresh is kept at once, wherever it happened: a crash or a killed
  // session must not cost the user another sign-in. Written in the background: a locked
  // keyring may ask for its password meanwhile.
  connect(fUploads.get(), &TUploadSession::TokensChanged, this, [this](const TOAuthData& tokens) {
    if (!fTokens) return;  // shutting down
    fTokens->Save(tokens, [this](bool kept) {
      if (!kept)
        fUi.MessageBox(QStringLiteral("The sign-in could not be stored; it holds until Velkora closes."),
                       ApplicationTitle(), TMsgIcon::Warning);
    });
  });
  SetStatsServer(fSettings.StatsServiceUrl, fSettings.StatsSalt);

  fUpdater = std::make_unique<TNetUpdater>(fStore, fUi);
  fUpdater->ControlFile = QStringLiteral("velkora.php");
  fUpdater->SaveKey = QString::fromLatin1(VelkoraKey) + QLatin1Char('\\');
  fUpdater->DaysBetweenCheck = 1;
  fUpdater->WebBaseForUpdateFiles = fSettings.UpdateUrl;
  fUpdater->DownloadPage = fSettings.UpdateDownloadUrl;
  // The user chose the server in the settings: no question first.
  fUpdater->OnUpdateCheckRequest = [](bool& canUpdate) { canUpdate = true; };
  // A failed check stays silent and is tried again at the next start.
  fUpdater->OnUpdateCheckFailure = [](const QString&, int) {};

  fFileOperation = std::make_unique<TBackgroundFileOperation>(fUi);
  fWriter = std::make_unique<TPictureWriter>(fFolderWatch, fFileOperation.get());
  fMarksHistory = std::make_unique<TMarksHistory>();
  fRatingCommands = std::make_unique<TRatingCommands>(*fFiles, *fRating, *fWriter, &fUi, fMarksHistory.get());
  connect(fWriter.get(), &TPictureWriter::PictureChanged, this,
          [this](const QString& file, TPictureChange kind) { PictureChanged(file, kind); });
}

void TSession::PictureChanged(const QString& file, TPictureChange kind) {
  // New marks leave the pixels as they were: the decoded copies and the thumbnails still
  // show the picture, and reloading it would only flash it.
  if (kind == TPictureChange::Marks) return;
  // A picture of the folder that a save replaced has the marks of the new file, as when
  // another program writes it.
  if (kind == TPictureChange::SavedAs) fFiles->FileChangedOutside(file);
  const bool changedInPlace = kind == TPictureChange::Rotation || kind == TPictureChange::Metadata;
  if (changedInPlace) fFiles->InvalidateThumbCache(file);
  if (fThumbnails) fThumbnails->Forget(file);
  fFiles->RemoveFromCache(file);
  // A picture that went is replaced on screen by the folder's new reading, which the
  // command that moved it starts.
  const TVelkFileItem* current = fFiles->CurrentFile();
  if (changedInPlace && current && current->Filename() == file) fFiles->ReloadFile(false);
}

TSession::~TSession() {
  ShutDown();
  fThumbnails.reset();
  fRatingCommands.reset();
  fMarksHistory.reset();
  fWriter.reset();
  fFileOperation.reset();
  fUploads.reset();
  fPrecachers.reset();
  fRating.reset();
  fFiles.reset();
}

TViewLoader& TSession::ShowCollectionIn(ILinkedView& view) {
  Q_ASSERT(!fViewLoader);
  fViewLoader = std::make_unique<TViewLoader>(*fImageLoader, &view, fSettings);
  fCollectionLoading = std::make_unique<TCollectionLoading>(*fFiles, *fViewLoader);
  return *fViewLoader;
}

TThumbnailService& TSession::Thumbnails() {
  if (!fThumbnails) fThumbnails = std::make_unique<TThumbnailService>();
  return *fThumbnails;
}

void TSession::Started() {
  if (fShutDown) return;
  fTokens->Load();
  // Never during the first run; without an update address the check does nothing.
  if (!fSettings.FirstRun) fUpdater->CheckUpdate(false);
}

void TSession::SaveAtClose(const QString& lastFolder) {
  if (fShutDown) return;
  fSettings.LastFolder = lastFolder;
  // The folder opens at this picture next time.
  if (const TVelkFileItem* current = fFiles->CurrentFile())
    fSettings.KeepLastPicture(lastFolder, current->Filename());
  fStore.WriteBatch(fSettings.Writes(TSettingsGroup::AtClose));
  fStore.DeleteValues(QString::fromLatin1(VelkoraKey), TAppSettings::RemovedAtClose());
  fTokens->SaveAtClose();
  fPrecachers->Stop();
  DeleteTempFiles(fTempFiles);
  fTempFiles.clear();
}

void TSession::ShutDown() {
  if (fShutDown) return;
  fShutDown = true;
  // A running update check may still want to report to the window: it goes first.
  fUpdater.reset();
  const QDeadlineTimer deadline(kShutdownMs);
  // A copy, move or clean stops at its next block; the picture in hand is taken back.
  fFileOperation->ShutDown(int(deadline.remainingTime()));
  if (fThumbnails) fThumbnails->ShutDown(int(deadline.remainingTime()));
  fPrecachers->Stop();
  // The view lets go of the loader first (nothing is handed to it from then on), the
  // loader ends, then the view's own workers are waited for.
  fCollectionLoading.reset();
  if (fViewLoader) {
    fViewLoader->CancelThreads();
    if (fViewLoader->FastLoadThreads() > 0) DebugLog(QStringLiteral("Waiting for fast load thread"));
  }
  TMyImageLoader::Dispose(std::move(fImageLoader), deadline);
  if (fViewLoader) fViewLoader->ShutDown(deadline);
  fViewLoader.reset();  // it knows the view, which goes after this
  // The passes write into the collection's items: they end before it.
  fPrecachers->ShutDown(deadline);
  fFolderWatch->Stop();
  fRating->ShutDownStats(deadline);
  fTokens.reset();
}
