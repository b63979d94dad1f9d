#include "app/F_Main.h"

#include "Common/U_CommandLine.h"
#include "Common/U_PostToThread.h"
#include "Common/U_UserInterface.h"
#include "collection/U_LightroomCatalog.h"
#include "collection/U_UserIdPrompt.h"
#include "Common/U_ScreenCursor.h"
#include "Common/U_VelkCommon.h"
#include "app/F_GotoImage.h"
#include "app/F_Overlay.h"
#include "app/U_BusyIndicator.h"
#include "app/U_CrashReport.h"
#include "app/U_ImageView.h"
#include "app/U_QtUserInterface.h"
#include "collection/U_VelkFileList.h"
#include "loading/C_ShellDragDrop.h"
#include "loading/U_Precacher.h"
#include "online/U_TokenStore.h"
#include "platform/U_CredentialCipher.h"
#include "platform/U_SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "Common/U_SyncGate.h"

E_ViewMode NextViewMode(E_ViewMode from, int key) {
  // Rows: the mode now; columns: F11, F12, double click.
  static const E_ViewMode table[4][3] = {
      {vmFullscreenToolbar, vmWindowedNoToolbars, vmWindowedNoToolbars},
      {vmFullscreen, vmWindowed, vmFullscreen},
      {vmWindowedNoToolbars, vmFullscreenToolbar, vmFullscreenToolbar},
      {vmWindowed, vmFullscreen, vmWindowed},
  };
  const int column = key == Qt::Key_F11 ? 0 : key == Qt::Key_F12 ? 1 : 2;
  return table[from][column];
}

int MouseZone(int x, int width) {
  // The zone's width rounds to the nearest integer, ties to even.
  const int b = static_cast<int>(std::nearbyint(width * 0.2));
  if (x < b) return 1;
  if (x > width - b) return 2;
  return 0;
}

QString FormatRating(int value) {
  return value >= 1 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

TfrmMain::TfrmMain(TSettingsStore& store, const QStringList& arguments, QWidget* parent, IUserInterface* ui)
    : QMainWindow(parent), fStore(store), fWorkerGate(std::make_shared<TSyncGate>()) {
  if (!ui) fQtUi = std::make_unique<TQtUserInterface>(this);
  fUi = ui ? ui : fQtUi.get();
  fCipher = std::make_unique<TCredentialCipher>(TokenPassPhrase(fStore));
  fMainCaption = ApplicationTitle() + QLatin1Char(' ') + FileVersion();

  BuildControls();
  BuildMenus();
  ShowScoresControls(false);
  SetRateButtonsVisible(true);

  FFiles = std::make_unique<TVelkFileList>(fUi);
  FFiles->SetLinkedView(imView);
  FFiles->OnLoaded = [this](bool done, ELoadStatus status) { ShowLoadStatus(done, status); };
  FFiles->OnFileChanged = [this](TVelkFileList*) { UpdateCounters(); };
  FFiles->OnWaitIndicator = [this](bool active) { ShowWaitCursor(active); };
  FFiles->OnUploadBegin = [this](TVelkFileList*) {
    EnableControls(false);
    fStayAwake.Begin(QStringLiteral("Uploading pictures"));
  };
  FFiles->OnUploadEnd = [this](TVelkFileList*) {
    EnableControls(true);
    fStayAwake.End();
  };
  FFiles->OnPromptForUser = [this](const QString& msg) { return PromptForUser(msg); };

  fUserPrompt = std::make_unique<TUserIdPrompt>(*FFiles, *fUi);
  fUserPrompt->OnUserLabel = [this](const QString& text) {
    lbUser->setText(text);
    ArrangeBottomBar();
  };
  fOpener = std::make_unique<TFolderOpener>(*FFiles, *fUi, static_cast<IOpenerView&>(*this));
  fOpener->OnStartPrecacher = [this](const QString& folder, const std::vector<TScannedFile>& scanned,
                                     bool precacheThumbs) {
    auto* precacher = new TPrecacher(folder);
    for (const TScannedFile& f : scanned) precacher->AddFile(f.Path, f.Item);
    precacher->PrecacheThumbs = precacheThumbs;
    precacher->LoadRating = true;
    // On the precacher's thread; the window outlives its precachers (the collection waits
    // for them), and the hint is set on the window's thread.
    precacher->OnProgress = [this](TPrecacher*, int progress, bool thumbs, bool rating) {
      const QString hint = QStringLiteral("%1 (%2%)").arg(PrecacheActivity(thumbs, rating)).arg(progress);
      PostToThread(this, [this, hint] { AdvCircularProgress1->setToolTip(hint); });
    };
    connect(precacher, &QThread::finished, this, [this] {
      fPrecachingCount = std::max(0, fPrecachingCount - 1);
      if (fPrecachingCount == 0) SetProgressIndicator(false);
    });
    ++fPrecachingCount;
    AdvCircularProgress1->setToolTip(QString());
    SetProgressIndicator(true);
    precacher->start();
  };

  setWindowTitle(fMainCaption);
  lbPath->setText(QStringLiteral(" <Select>"));
  const QString pathHint = QStringLiteral("Click to change folder\nShift+Click to open Lightroom catalog");
  imPath->setToolTip(pathHint);
  lbPath->setToolTip(pathHint);

  ApplySettings();
  lbInfo->clear();

  fOverlay = new TfrmOverlay(this);
  fGotoImage = new TfrmGotoImage(this);

  // Files, folders and catalogs dropped on the window open as the command line would.
  fDropTarget = new TShellDragDrop(this);
  fDropTarget->SetTarget(this);
  const auto judge = [this](TShellDragDrop* sender, const QStringList& values, TDragDropKeys, QPoint,
                            TDragType& type) {
    const QString first = values.value(0);
    const bool openable = !first.isEmpty() && (QFileInfo(first).isDir() ||
                                               IsSupportedExtension(ExtractFileExt(first)) || isCatalog(first));
    sender->SetDescription(openable ? QStringLiteral("Open") : QString());
    type = openable ? DT_MOVE : DT_NONE;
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

  const QString path = CommandLinePath(arguments);
  if (!path.isEmpty()) fOpener->OpenPath(path);

  // Client area 773 x 562, centred, never larger than the screen's work area.
  setMinimumSize(600, 300);
  resize(773, 562);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect work = screen->availableGeometry();
    resize(std::min(width(), work.width()), std::min(height(), work.height()));
    move(work.center() - rect().center());
  }
  qApp->installEventFilter(this);
  MouseTimer->start();
  UpdateCrashData();
}

TfrmMain::~TfrmMain() {
  qApp->removeEventFilter(this);
  ShutDownWorkers();
}

void TfrmMain::ApplySettings() {
  fSettings = TAppSettings::Read(fStore);
  fFirstRun = fSettings.FirstRun;
  fSettings.ApplyTo(*FFiles);
  SetUserId(fSettings.UserId);
  SetEnableGestures(fSettings.EnableGestures);
  fOpener->Precaching = fSettings.Precaching;
  fDontOverlayAction->setChecked(fSettings.DontOverlayImage);
  SetOverlayToolbars(fSettings.DontOverlayImage);
  (fSettings.SortBy == sbFileDate ? fSortFileDate : fSortName)->setChecked(true);
  (fSettings.SortOrder == soDescending ? fSortDescending : fSortAscending)->setChecked(true);
}

bool TfrmMain::EnableGestures() const { return imView->EnableGestures(); }

void TfrmMain::SetEnableGestures(bool on) { imView->SetEnableGestures(on); }

void TfrmMain::SetUserId(const QString& value) { fUserPrompt->SetUserId(value); }

bool TfrmMain::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && !fFirstFocusDone) {
    fFirstFocusDone = true;
    // After the activation has been handled: the folder chooser may open from here.
    QTimer::singleShot(0, this, [this] { FirstFocus(); });
  }
  return QMainWindow::event(e);
}

void TfrmMain::FirstFocus() {
  if (!fOpener->FileHandled() && !fSettings.LastFolder.isEmpty())
    fOpener->BrowseFolder(fSettings.LastFolder, FFiles->IncludeSubfolders(), false);
  if (FFiles->Count() == 0) {
    ShowNoFiles();
    BrowseForFolder(false);
  }
  imView->setFocus();
  LoadTokens(fStore, *fCipher, FFiles->Dropbox(), QStringLiteral("Dropbox"));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Closing during an upload is refused without a word.
  if (FFiles && FFiles->Uploading()) {
    event->ignore();
    return;
  }
  TClosingSettings s;
  s.FirstRun = fFirstRun;
  s.LastFolder = fOpener->CurrentFolder();
  s.UserId = FFiles->UserId();
  s.SortBy = FFiles->SortBy();
  s.SortOrder = FFiles->SortOrder();
  s.DontOverlayImage = fDontOverlayAction->isChecked();
  WriteClosingSettings(fStore, s);
  SaveTokens(fStore, *fCipher, FFiles->Dropbox(), QStringLiteral("Dropbox"));
  AppClosing().store(true);
  DeleteTempFiles(FTempFiles);
  event->accept();
}

void TfrmMain::ShutDownWorkers() {
  fWorkerGate->Close();  // a larger-image loader waiting for this thread gives up
  if (!FFiles) return;
  FFiles->CancelThreads();
  for (int i = 0; i < 10 && FFiles->FastLoadThreads() > 0; ++i) {
    DebugLog(QStringLiteral("Waiting for fast load thread"));
    QThread::msleep(500);
  }
  FFiles.reset();
}

void TfrmMain::UpdateCrashData() {
  const TVelkFileItem* item = FFiles ? FFiles->CurrentFile() : nullptr;
  const QString file = item ? item->Filename() : QStringLiteral("N/A");
  const QString count =
      item ? QStringLiteral("%1 / %2").arg(item->DisplayIndex() + 1).arg(FFiles->Count()) : QStringLiteral("N/A");
  SetCrashCustomData(QStringLiteral("CurrentFile=%1\nCount=%2").arg(file, count));
}
