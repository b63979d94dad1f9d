#include "app/F_Main.h"

#include "Common/U_AppInfo.h"
#include "Common/U_CommandLine.h"
#include "Common/U_DebugLog.h"
#include "Common/U_Desktop.h"
#include "Common/U_ScreenCursor.h"
#include "Common/U_UserInterface.h"
#include "app/U_BusyIndicator.h"
#include "app/U_CrashReport.h"
#include "app/U_ImageView.h"
#include "app/U_PictureGrid.h"
#include "app/U_WindowPlace.h"
#include "app/dialogs/F_GotoImage.h"
#include "app/panels/F_Exif.h"
#include "app/panels/F_Overlay.h"
#include "app/panels/F_Ratings.h"
#include "app/panels/F_Tools.h"
#include "app/dialogs/F_RateFilter.h"
#include "session/U_BackgroundFileOperation.h"
#include "session/U_StarsToCatalog.h"
#include "collection/U_PictureListModel.h"
#include "collection/U_PrecacheRunner.h"
#include "session/U_UserIdPrompt.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ThumbnailService.h"
#include "online/C_NetUpdater.h"
#include "online/U_StatsTracking.h"
#include "session/U_Session.h"
#include "session/U_PictureWriter.h"
#include "session/U_RatingCommands.h"
#include "platform/U_FileAssociations.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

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

TfrmMain::TfrmMain(TSession& session, const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), fSession(session), fUi(&session.UI()), FFiles(&session.Files()),
      fFileOperation(&session.FileOperation()), fWriter(&session.Writer()), fRatingCommands(&session.RatingCommands()),
      NetUpdater1(&session.Updater()) {
  fMainCaption = ApplicationTitle() + QLatin1Char(' ') + FileVersion();

  BuildControls();
  BuildMenus();
  ShowScoresControls(false);
  SetRateButtonsVisible(true);

  WireCollection();
  BuildKeys();
  BuildGrid();  // its menu entry names the grid's key

  setWindowTitle(fMainCaption);
  lbPath->setText(QStringLiteral(" <Select>"));
  const QString pathHint = QStringLiteral("Click to change folder\nShift+Click to open Lightroom catalog");
  imPath->setToolTip(pathHint);
  lbPath->setToolTip(pathHint);

  ApplySettings();
  lbInfo->clear();

  fOverlay = new TfrmOverlay(this);
  fExif = new TfrmExif(this, fSession.Settings());
  connect(fExif, &TfrmExif::ShowOnMap, this, [this](E_MapService service) { ShowLocationOnMap(service); });
  connect(fExif, &TfrmExif::AllMetadata, this, [this] { ShowMetadata(); });
  fRatings = new TfrmRatings(this, FFiles);
  // The floating panels go where the window goes.
  fPanelFollower = new TPanelFollower(this);
  fPanelFollower->Follow(fExif);
  fPanelFollower->Follow(fRatings);
  fTools = new TfrmTools(this);
  connect(fTools, &TfrmTools::Closed, this, [this] { btTools->setChecked(false); });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive && fTools->isVisible()) fTools->hide();
  });
  WireSharing();
  connect(fTools, &TfrmTools::CleanClicked, this, [this] { CleanByRating(); });
  connect(fTools, &TfrmTools::CopyToFolderClicked, this, [this] { CopyBestToFolder(); });
  connect(fTools, &TfrmTools::StarsToCatalogClicked, this, [this] { StarsToCatalog(); });
  fStarsToCatalog = new TStarsToCatalog(FFiles, fUi, this);
  connect(fFileOperation, &TBackgroundFileOperation::RunningChanged, this,
          [this](bool running) { FileOperationRunning(running); });
  WirePictureWriter();
  fStarsToCatalog->OnBrowseForCatalog = [this] { BrowseForFolder(true); };
  // The check marks follow the panels, which their own frames and menus may close too.
  connect(fPictureMenu, &QMenu::aboutToShow, this, [this] {
    fShowExifAction->setChecked(fExif->isVisible());
    fShowRatingsAction->setChecked(fRatings->isVisible());
  });
  fGotoImage = new TfrmGotoImage(this);
  WireDropTarget();
  WireUpdater();

  const QString path = CommandLinePath(arguments);
  if (!path.isEmpty()) fOpener->OpenPath(path);
  fLaunchVerb = LaunchVerb(arguments);

  // Client area 773 x 562, centred, never larger than the screen's work area: the normal
  // place of a first start (ShowAsLastTime maximises it) and of a window shown otherwise.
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
  // The application's signals may fire while the widget below this class tears down
  // (its children, going away, move the focus): none may reach this object.
  disconnect(qApp, nullptr, this, nullptr);
  ShutDownWorkers();
}

void TfrmMain::ApplySettings() {
  // The session read the settings; the window shows its share.
  const TAppSettings& settings = fSession.Settings();
  SetUserId(settings.UserId);
  SetEnableGestures(settings.EnableGestures);
  fDontOverlayAction->setChecked(settings.DontOverlayImage);
  SetOverlayToolbars(settings.DontOverlayImage);
  (settings.SortBy == sbFileDate      ? fSortFileDate
   : settings.SortBy == sbCaptureTime ? fSortCaptureTime
                                      : fSortName)
      ->setChecked(true);
  (settings.SortOrder == soDescending ? fSortDescending : fSortAscending)->setChecked(true);
  SetGridCellSize(settings.GridCellSize);
  fFilmstripAction->setChecked(settings.ShowFilmstrip);
}

TfrmRateFilter* TfrmMain::RateFilter() {
  if (!fRateFilter) {
    fRateFilter = new TfrmRateFilter(FFiles, *fUi, *fWriter, this);
    fRateFilter->OnReloadFolder = [this] { ReloadFolder(); };
  }
  return fRateFilter;
}

QStringList& TfrmMain::TempFiles() { return fSession.TempFiles(); }

bool TfrmMain::Precache() const { return fSession.Settings().Precaching; }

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
  const QString lastFolder = fSession.Settings().LastFolder;
  if (!fOpener->FileHandled() && !lastFolder.isEmpty())
    fOpener->BrowseFolder(lastFolder, fSession.Settings().IncludeSubfolders, false);
  if (FFiles->Count() == 0) {
    ShowNoFiles();
    BrowseForFolder(false);
  }
  imView->setFocus();
  fSession.Started();
  if (!fLaunchVerb.isEmpty()) {
    QueueEvent(QStringLiteral("LaunchVerb"), fLaunchVerb);
    FlushEvents();
  }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Closing during an upload is refused without a word.
  if (FFiles->Uploading()) {
    event->ignore();
    return;
  }
  // Closing during a copy, move or clean stops it after the file in hand (a picture half
  // copied is taken back) and closes once it has stopped.
  if (fFileOperation->Running()) {
    fCloseWhenStopped = true;
    fFileOperation->Cancel(true);
    event->ignore();
    return;
  }
  fSession.Settings().DontOverlayImage = fDontOverlayAction->isChecked();
  fExif->SavePlace(fSession.Settings());
  KeepWindowState();
  fSession.SaveAtClose(fOpener->CurrentFolder());
  event->accept();
}

void TfrmMain::ShutDownWorkers() {
  // The session's workers are told to stop and waited for within one deadline; the
  // picture view's loader is among them.
  fSession.ShutDown();
  NetUpdater1 = nullptr;
  fViewLoader = nullptr;
  // The views and their model go before the session's collection and thumbnails.
  delete fGrid;
  delete fFilmstrip;
  delete fPictureModel;
  fGrid = fFilmstrip = nullptr;
  fPictureModel = nullptr;
}

bool TfrmMain::RefuseWhileFilesMove() {
  if (!fFileOperation->Running()) return false;
  MessageBeep();
  return true;
}

void TfrmMain::FileOperationRunning(bool running) {
  // As during an upload: no other folder, no options, no second operation, no upload.
  if (running) HidePopups();
  EnableControls(!running);
  if (!running && fCloseWhenStopped) QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmMain::UpdateCrashData() {
  const TVelkFileItem* item = FFiles ? FFiles->CurrentFile() : nullptr;
  const QString file = item ? item->Filename() : QStringLiteral("N/A");
  const QString count =
      item ? QStringLiteral("%1 / %2").arg(FFiles->DisplayIndexOf(*item) + 1).arg(FFiles->Count()) : QStringLiteral("N/A");
  SetCrashCustomData(QStringLiteral("CurrentFile=%1\nCount=%2").arg(file, count));
}
