// The assembly of the main window's collaborators: the collection's events, the picture
// view's loader, the user's identity, the folder opener with its precachers, the drop
// target, and the grid's part in a changed picture file.

#include "app/F_Main.h"

#include "Common/U_DebugLog.h"
#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "app/U_BusyIndicator.h"
#include "app/U_ImageView.h"
#include "collection/U_LightroomCatalog.h"
#include "collection/U_PictureListModel.h"
#include "collection/U_PrecacheRunner.h"
#include "session/U_UserIdPrompt.h"
#include "collection/U_VelkFileList.h"
#include "loading/C_ShellDragDrop.h"
#include "loading/U_Precacher.h"
#include "session/U_PictureWriter.h"
#include "session/U_RatingClient.h"
#include "session/U_UploadSession.h"
#include "session/U_Session.h"
#include "session/U_ViewLoader.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

void TfrmMain::WireLoading() {
  fViewLoader = &fSession.ShowCollectionIn(*imView);
  connect(fViewLoader, &TViewLoader::WaitIndicator, this, [this](bool active) { ShowWaitCursor(active); });
  connect(fViewLoader, &TViewLoader::LargerPicture, this,
          [this](const QString& file, const QImage& picture, const TImageParams& params) {
            LargerPictureArrived(file, picture, params);
          });
}

void TfrmMain::TakeInAppearedPictures() {
  // Not while the collection must stay as it is (an upload, a copy or clean, whose end
  // reads the folder anyway) nor under a dialog that may hold one of its items: later.
  if (FFiles->Uploading() || fWriter->FileOperationRunning() || QApplication::activeModalWidget()) {
    if (!fTakeInLater) {
      fTakeInLater = new QTimer(this);
      fTakeInLater->setSingleShot(true);
      connect(fTakeInLater, &QTimer::timeout, this, [this] { TakeInAppearedPictures(); });
    }
    fTakeInLater->start(1000);
    return;
  }
  if (fTakeInLater) fTakeInLater->stop();
  ReloadFolder();
}

void TfrmMain::WireCollection() {
  WireLoading();
  connect(FFiles, &TVelkFileList::OnLoaded, this, [this](bool done, ELoadStatus status) { ShowLoadStatus(done, status); });
  connect(FFiles, &TVelkFileList::OnFileChanged, this, [this] {
    UpdateCounters();
    FollowCurrent();
  });
  connect(FFiles, &TVelkFileList::PicturesAppeared, this, [this] { TakeInAppearedPictures(); });
  connect(&fSession.Uploads(), &TUploadSession::OnUploadBegin, this, [this] {
    EnableControls(false);
    fStayAwake.Begin(QStringLiteral("Uploading pictures"));
  });
  connect(&fSession.Uploads(), &TUploadSession::OnUploadEnd, this, [this] {
    EnableControls(true);
    fStayAwake.End();
  });
  fSession.Rating().OnPromptForUser = [this](const QString& msg) { return PromptForUser(msg); };

  fUserPrompt = std::make_unique<TUserIdPrompt>(fSession.Rating(), *fUi);
  connect(fUserPrompt.get(), &TUserIdPrompt::UserLabelChanged, this, [this](const QString& text) {
    lbUser->setText(text);
    ArrangeBottomBar();
  });

  // One precacher per scanned folder; the busy indicator turns while any runs, its hint
  // telling what the last one reported.
  fOpener = std::make_unique<TFolderOpener>(*FFiles, fSession.Rating(), *fUi);
  connect(fOpener.get(), &TFolderOpener::ShowNoFiles, this, [this] { ShowNoFiles(); });
  connect(fOpener.get(), &TFolderOpener::ShowFolderPath, this, [this](const QString& path) { ShowFolderPath(path); });
  connect(fOpener.get(), &TFolderOpener::ShowSelectPrompt, this, [this] { ShowSelectPrompt(); });
  connect(fOpener.get(), &TFolderOpener::HideInformationLabel, this, [this] { HideInformationLabel(); });
  connect(fOpener.get(), &TFolderOpener::SetRateButtonsVisible, this, [this](bool on) { SetRateButtonsVisible(on); });
  connect(fOpener.get(), &TFolderOpener::ShowScores, this, [this](bool on) { ShowScoresControls(on); });
  connect(fOpener.get(), &TFolderOpener::SetBusyCursor, this, [this](bool busy) { SetBusyCursor(busy); });
  connect(fOpener.get(), &TFolderOpener::ShowLoadStatus, this, [this] { ShowLoadStatus(true, FLastStatus); });
  TPrecacheRunner& precachers = fSession.Precachers();
  connect(&precachers, &TPrecacheRunner::Progress, this, [this](int progress, bool thumbs, bool rating) {
    AdvCircularProgress1->setToolTip(QStringLiteral("%1 (%2%)").arg(PrecacheActivity(thumbs, rating)).arg(progress));
  });
  connect(&precachers, &TPrecacheRunner::Ended, this, [this] {
    fPrecachingCount = std::max(0, fPrecachingCount - 1);
    if (fPrecachingCount == 0) SetProgressIndicator(false);
  });
  connect(fOpener.get(), &TFolderOpener::StartPrecacher, this,
          [this](const QString& folder, const std::vector<TScannedFile>& scanned, bool precacheThumbs) {
            ++fPrecachingCount;
            AdvCircularProgress1->setToolTip(QString());
            SetProgressIndicator(true);
            fSession.Precachers().Start(folder, scanned, precacheThumbs);
          });
}

void TfrmMain::WirePictureWriter() {
  // The session drops the caches and reloads the picture view; the grid redraws the cell.
  connect(fWriter, &TPictureWriter::PictureChanged, this, [this](const QString& file) {
    if (fPictureModel) fPictureModel->PictureChanged(file);
  });
}

void TfrmMain::WireDropTarget() {
  // Files, folders and catalogs dropped on the window open as the command line would.
  fDropTarget = new TShellDragDrop(this);
  fDropTarget->SetTarget(this);
  const auto judge = [](TShellDragDrop* sender, const QStringList& values, TDragDropKeys, QPoint, TDragType& type) {
    const QString first = values.value(0);
    const bool openable = !first.isEmpty() && (QFileInfo(first).isDir() ||
                                               IsSupportedExtension(ExtractFileExt(first)) || isCatalog(first));
    sender->SetDescription(openable ? QStringLiteral("Open") : QString());
    // A move where the source offers one, as file managers do; otherwise what it allows:
    // a source that only lets its files be copied is a drop all the same.
    type = DT_NONE;
    if (openable)
      for (TDragType allowed : {DT_MOVE, DT_COPY, DT_LINK})
        if (type == DT_NONE && (sender->SourceEffect() & DropImageValue(allowed))) type = allowed;
  };
  fDropTarget->OnDragEnter = judge;
  fDropTarget->OnDragOver = judge;
  fDropTarget->OnDragLeave = [](TShellDragDrop* sender) { sender->SetDescription(QString()); };
  fDropTarget->OnDrop = [this](TShellDragDrop*, const QStringList& values, TDragDropKeys, QPoint, TDragType&) {
    const QString first = values.value(0);
    if (first.isEmpty()) return;
    // Opening shows dialogs; it runs after the drop has been answered.
    QTimer::singleShot(0, this, [this, first] {
      if (QFileInfo(first).isDir() || IsSupportedExtension(ExtractFileExt(first)))
        fOpener->OpenPath(first);
      else if (isCatalog(first))
        fOpener->OpenCatalog(first, true);
    });
  };
  fDropTarget->Loaded();
}
