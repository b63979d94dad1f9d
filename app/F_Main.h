#pragma once
// The main window: the current picture over the whole client area, a top and a bottom
// toolbar floating over it, four view modes, and every key, mouse and gesture command of
// the viewer. It is given the session, which holds the program's parts and settings; it
// opens the command-line path or, at the first activation, the last folder, and has the
// session keep the settings when it closes.

#include "Common/U_MapLinks.h"
#include "app/U_StayAwake.h"
#include "app/U_WheelSteps.h"
#include "collection/U_VelkTypes.h"
#include "session/U_FolderOpener.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>

class QKeyEvent;
class QLabel;
class QMenu;
class QAction;
class QTimer;
class TMarksLabel;
class QToolButton;
class TImageView;
class TSession;
class TViewLoader;
struct TImageParams;
class TShellDragDrop;
class TUserIdPrompt;
class TVelkFileList;
class TfrmExif;
class TfrmOverlay;
class TfrmRatings;
class TfrmGotoImage;
class TfrmKeyboardShortcuts;
class TfrmHistory;
class TfrmMetadata;
class TfrmRateFilter;
class TfrmOptions;
class TfrmShare;
class TFileAssociations;
class TfrmTools;
class TfrmUpdate;
class TNetUpdater;
class TPictureGrid;
class TPictureListModel;
class TThumbnailService;
class TStarsToCatalog;
class TBackgroundFileOperation;
class TPictureWriter;
class TRatingCommands;
class TBusyIndicator;
class IUserInterface;
enum class TViewGesture;
class TActionTable;
class TPanelFollower;
enum class TKeyPhase;

enum E_ViewMode { vmWindowed, vmWindowedNoToolbars, vmFullscreen, vmFullscreenToolbar };

// The view mode that each of F11, F12 and a double click leads to.
E_ViewMode NextViewMode(E_ViewMode from, int key /* Qt::Key_F11, Qt::Key_F12, 0 = double click */);
// 0 centre, 1 left zone, 2 right zone of a view w pixels wide at x.
int MouseZone(int x, int width);
// "+%d" for 1 and above, "%d" otherwise.
QString FormatRating(int value);
// The grid's cell sizes that Ctrl+wheel steps through, at 96 dots per inch.
int GridCellSizeStep(int size, int steps);

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  // session outlives the window; arguments are the command line's, the program left out.
  TfrmMain(TSession& session, const QStringList& arguments, QWidget* parent = nullptr);
  // Ends the session's workers before the window's parts go.
  ~TfrmMain() override;

  TSession& Session() const { return fSession; }
  TVelkFileList* Files() const { return FFiles; }
  // The picture view's loader (the session's): what it shows and whether it is loading.
  TViewLoader* ViewLoader() const { return fViewLoader; }
  QString CurrentFolder() const { return fOpener->CurrentFolder(); }
  bool Precache() const;
  bool EnableGestures() const;
  void SetEnableGestures(bool on);
  QStringList& TempFiles();
  TFolderOpener& Opener() { return *fOpener; }
  IUserInterface& UI() const { return *fUi; }

  // --- commands (keys, mouse, toolbar)
  void GoPrevious();
  void GoNext();
  void GoFirst();
  void GoLast();
  void RateCurrentUp();
  void RateCurrentDown();
  void SetCurrentRating(int n);
  void RefreshStats();
  void RotateCurrent(bool counterClockwise);
  // After one question, the picture with its sidecars (and its side JPEG when shown as one
  // photo with it) goes to the trash; the folder is read again.
  void DeleteCurrent();
  // Pictures appeared in the open folder: it is read again (the current picture stays),
  // or later when the collection must stay as it is now.
  void TakeInAppearedPictures();
  // "Move ... to the trash?" naming the pictures (the count and the first names for
  // several); true when the user says move, which Enter does.
  bool AskMoveToTrash(const QStringList& names, bool withSideJpegs);
  // The "Keyboard shortcuts" window, not modal; brought to the front when open already.
  void ShowHelp();
  void BrowseForFolder(bool catalog);
  // Writes the picture the view holds to file, in the format of its extension; never over
  // the shown picture's own file.
  void SavePictureTo(const QString& file);
  void GotoImage();
  // The metadata dialog for the current picture, with its generation prompt when it has one.
  void ShowMetadata();
  // An open metadata dialog lists the picture now shown.
  void FollowMetadata();
  void ReloadFolder() { fOpener->ReloadFolder(); }
  bool PromptForUser(const QString& msg);

  // --- the overview grid and the filmstrip (F_MainGrid.cpp)
  bool GridShown() const;
  // Shows the grid in place of the picture, at the current picture; hiding it shows the
  // picture of the grid's current cell.
  void ShowGrid(bool show);
  // The grid's selection (its current cell when nothing is selected), in display order.
  QList<TVelkFileItem*> GridSelection() const;
  // Rates every picture of the grid's selection: 1 to 5 (0 clears, -1 rejects), or +1 / -1
  // as the rate keys do; one step of the undo history.
  void RateGridSelection(int value, bool step);
  // After one question, the selection's pictures (with their side JPEGs) go to the trash,
  // in the background; the folder is read again when they have gone.
  void DeleteGridSelection();
  // The counter and the title tell of the grid's cell at row.
  void ShowGridCursor(int row);
  // The cell's side at 96 dots per inch; stored as a setting.
  void SetGridCellSize(int size);
  // The filmstrip along the bottom of the picture view; stored as a setting.
  void ShowFilmstrip(bool show);

  // --- the window's place and state (F_MainWindowState.cpp)
  // Shows the window as it was left: its normal place (kept on a screen that is there),
  // maximised or full screen; maximised at the first start.
  void ShowAsLastTime();

  // --- display
  E_ViewMode ViewMode() const { return FViewMode; }
  void SetViewMode(E_ViewMode mode);
  void CycleViewMode() { SetViewMode(NextViewMode(FViewMode, 0)); }
  void ShowToolbars(bool visible);
  bool ToolbarsVisible() const;
  void UpdateCounters();
  void UpdateMainCaption(const QString& text);
  void ShowLoadStatus(bool done, ELoadStatus status);
  void ShowOverlay(int number, bool isNumber);
  void SetProgressIndicator(bool active);
  // While an upload runs the folder, user, history, options and panel controls are off.
  void EnableControls(bool enabled);
  bool Zoomed() const { return fZoomed; }
  void DoZoomIn();
  void ZoomOut();
  // Z (F_MainZoom.cpp): the picture at 100 % (one picture pixel per screen pixel) at the
  // mouse, or the centre when the mouse is elsewhere, and back to fit. The full picture is
  // asked of the view loader first when the view shows less; a drag pans; paging returns
  // to fit. The zoom is shown for a second over the picture.
  void ToggleZoom();
  bool KeyZoomed() const { return fKeyZoom; }
  bool KeyZoomWaiting() const { return fKeyZoomWaiting; }
  // The short text shown for a second over the picture: the zoom, an undo's outcome.
  QLabel* FlashLabel() const { return lbFlash; }
  // Undo (or redo) of the newest rating change: the picture it changed is shown, the
  // outcome told over the picture for a second.
  void UndoMarks(bool undo);
  // The floating panels: hidden when showing, shown otherwise; the picture menu's check
  // marks follow them.
  void ToggleExif();
  void ToggleRatings();
  // Opens the shown picture's recorded location on service in the browser; nothing
  // without a location.
  void ShowLocationOnMap(E_MapService service);
  // The filter icon: the wizard in filter mode with the stored criteria; applies or removes
  // the display filter.
  void FilterClicked();
  // The filter icon lit while a filter hides pictures, the wizard's or the ratings panel's.
  void ShowFilterState();
  // The Tools button: the tools window opened above it, or closed.
  void ToggleTools();
  // The Share button: the share window opened above the Tools button, or closed.
  void ToggleShare();
  // Hides the tools and share windows (a click on the picture or a toolbar).
  void HidePopups();
  // Signs in to service interactively and stores the tokens; with check, true only when
  // the new sign-in works.
  bool PromptForLogin(E_Service service, bool check);
  // The tools window's commands.
  void CleanByRating();
  void CopyBestToFolder();
  void StarsToCatalog();

  // For tests: the window's parts.
  TImageView* View() const { return imView; }
  // The grid's parts are made when first asked for.
  TPictureGrid* Grid() { return EnsureGrid(), fGrid; }
  TPictureGrid* Filmstrip() { return EnsureGrid(), fFilmstrip; }
  TPictureListModel* PictureModel() { return EnsureGrid(), fPictureModel; }
  TThumbnailService* Thumbnails() { return EnsureGrid(), fThumbnails; }
  QAction* FilmstripAction() const { return fFilmstripAction; }
  QAction* GridNamesAction() const { return fGridNamesAction; }
  // The key commands, as read with the settings at start.
  const TActionTable& Keys() const { return *fKeys; }
  TfrmKeyboardShortcuts* ShortcutsWindow() const { return fShortcutsWindow; }
  QLabel* InfoLabel() const { return lbInfo; }
  QLabel* CountLabel() const { return lbCount; }
  QLabel* StarLabel() const { return lbStar; }
  TMarksLabel* MarksLabel() const { return fMarks; }
  QLabel* FileNameLabel() const { return lbFileName; }
  QLabel* VotesLabel() const { return lbVotes; }
  QLabel* HeartLabel() const { return lbHeart; }
  QLabel* PathLabel() const { return lbPath; }
  QToolButton* RateUpButton() const { return btRateUp; }
  QToolButton* RateDownButton() const { return btRateDown; }
  QToolButton* ToolsButton() const { return btTools; }
  QToolButton* ShareButton() const { return btShare; }
  QToolButton* OptionsButton() const { return imOptions; }
  QWidget* TopToolbar() const { return pnlTop; }
  QWidget* BottomToolbar() const { return pnlBottom; }
  QMenu* PictureMenu() const { return fPictureMenu; }
  QMenu* ToolbarMenu() const { return fToolbarMenu; }
  QMenu* SortMenu() const { return fSortMenu; }
  TfrmOverlay* Overlay() const { return fOverlay; }
  TfrmExif* ExifPanel() const { return fExif; }
  TfrmRatings* RatingsPanel() const { return fRatings; }
  QAction* ShowExifAction() const { return fShowExifAction; }
  QAction* ShowRatingsAction() const { return fShowRatingsAction; }
  QToolButton* ExifButton() const { return imExif; }
  QToolButton* FilterButton() const { return imFilter; }
  // Made when first asked for: the start does not wait for it.
  TfrmRateFilter* RateFilter();
  TfrmTools* ToolsWindow() const { return fTools; }
  // The copy, move or clean running in the background; one at a time.
  TBackgroundFileOperation* FileOperation() const { return fFileOperation; }
  // Every change of a picture file goes through it.
  TPictureWriter* PictureWriter() const { return fWriter; }
  TfrmShare* ShareWindow() const { return fShare; }
  // The options dialog, made when first needed.
  TfrmOptions* Options();
  TfrmHistory* HistoryWindow() const { return fHistory; }
  TFilterVals FilterValues() const { return FFilterVals; }
  QToolButton* RatingsButton() const { return imRatings; }
  TShellDragDrop* DropTarget() const { return fDropTarget; }
  bool ScoresShown() const { return fScoresShown; }
  ELoadStatus LastStatus() const { return FLastStatus; }
  int MouseArea() const;
  // The EXIF panel's text for the picture shown.
  QString ExifText() const;
  TNetUpdater* Updater() const { return NetUpdater1; }
  // The update window, made when an update is first announced.
  TfrmUpdate* UpdateWindow() const { return fUpdate; }

protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

private:
  // The assembly of the window's collaborators (F_MainWiring.cpp).
  void WireCollection();
  // The picture view is given the session's loader of the collection's current photo.
  void WireLoading();
  void WireSharing();
  // The tools and share windows sit above the bottom toolbar at the Tools button, within
  // the window's width and wholly on its screen.
  void PlaceToolbarPanel(QWidget* panel);
  void PlaceShowingPanels();
  void WireDropTarget();
  // The grid, the filmstrip, their model and thumbnails (F_MainGrid.cpp).
  void BuildGrid();
  void EnsureGrid();  // the views, their model and the thumbnails, at their first use
  void LayoutGrid();
  QList<int> GridSelectionRows() const;  // sorted
  // The filmstrip shows the collection's current picture.
  void FollowCurrent();
  // The update check and its three handlers (F_MainUpdate.cpp).
  void WireUpdater();
  // The grid's part in a changed picture file (F_MainWiring.cpp).
  void WirePictureWriter();
  void NetUpdater1UpdateCheckReport(bool updateAvail);
  void BuildControls();
  void BuildMenus();
  void ApplySettings();
  // Full screen from the window as it is; back to exactly that state (maximised stays
  // maximised). A window already in the state asked for stays as it is.
  void EnterFullScreen();
  void LeaveFullScreen();
  // The window's normal place, maximised and full-screen state into the settings.
  void KeepWindowState();
  void LayoutControls();
  void ArrangeBottomBar();
  void ArrangeTopBar();
  void FirstFocus();
  void ShutDownWorkers();
  // While a copy, move or clean runs, the window pages and shows, but changes no picture
  // file: true (with a beep) when the command must not run now.
  bool RefuseWhileFilesMove();
  void FileOperationRunning(bool running);
  void SetUserId(const QString& value);
  void ShowWaitCursor(bool active);
  void ShowScoresControls(bool visible);
  // The shown picture's capture time, from what the loader read of it, for the bottom bar.
  void KeepCaptureTime();
  void SetOverlayToolbars(bool dontOverlay);
  void UpdateCrashData();

  // key handling (F_MainInput.cpp)
  // The table of key commands from the settings' bindings, each action tied to its
  // command, and the picture menu's entry for the shortcuts window.
  void BuildKeys();
  bool IsFirstKeyReceiver(QObject* watched) const;
  // The application-wide key hook: the table's action for the key, in the place shown,
  // triggered; true when the key was taken.
  bool HookKey(QKeyEvent* event, TKeyPhase phase);
  // mouse
  bool ViewMouseEvent(QEvent* event);
  void MouseTimerTick();
  void ZoomTimerFired();
  void StartLargerImageLoader();
  void LargerPictureArrived(const QString& file, const QImage& picture, const TImageParams& params);
  // Stops a larger-picture decode and, when the magnifier did not open, gives back the
  // gestures and the cursor.
  void AbandonLargerImage();
  void OnViewGesture(TViewGesture kind, QPoint location);
  void DoSwipeCommand(int code);
  // picture menu
  void SaveAs();
  void Print();
  void OpenWith();
  void CopyAsPath();
  void ShowInFileManager();
  void ShowAbout();
  void UserLabelClicked();
  void ShowSortMenu();
  void imHistoryClick();  // F_MainHistory.cpp

  // What the folder opener has the window show (F_MainWiring.cpp connects them).
  void ShowNoFiles();
  void ShowFolderPath(const QString& path);
  void ShowSelectPrompt();
  void HideInformationLabel();
  void SetRateButtonsVisible(bool visible);
  void SetBusyCursor(bool busy);

  TSession& fSession;
  IUserInterface* fUi;   // the session's
  TVelkFileList* FFiles;  // the session's collection
  TViewLoader* fViewLoader = nullptr;  // the session's loader of the picture view
  std::unique_ptr<TFolderOpener> fOpener;
  std::unique_ptr<TUserIdPrompt> fUserPrompt;
  int fPrecachingCount = 0;
  bool fFirstFocusDone = false;
  QString fLaunchVerb;  // the command line's verb switch, reported at the first focus
  QString fMainCaption;
  TStayAwake fStayAwake;  // held while an upload runs
  E_ViewMode FViewMode = vmWindowed;
  bool fMaximizedBeforeFullScreen = false;
  TPanelFollower* fPanelFollower = nullptr;
  ELoadStatus FLastStatus = stNone;
  bool fScoresShown = false;

  // magnifier and gestures
  bool fZoomed = false;
  bool fOldEnableGestures = false;
  bool fRightDown = false;
  QPoint fPressScreen;
  QPoint fPressView;
  QPoint fZoomOffset;
  QPoint fGestureBegin;
  TViewGesture fFirstGesture;
  TViewGesture fLastGesture;
  TWheelSteps fWheelSteps;  // one page per notch, however finely the wheel reports
  bool fLoadingLargerImage = false;  // the view loader fetches the larger picture
  int fKeyTakenAtPress = 0;  // the key whose press did a command, until it comes up
  // Z's 100 %: on, waiting for the larger picture, of which picture and where.
  bool fKeyZoom = false;
  bool fKeyZoomWaiting = false;
  QString fKeyZoomFile;
  QString fKeyLargerFile;  // the photo whose larger picture the view holds
  QPoint fKeyZoomAt;
  bool fKeyPanning = false;  // the left button drags the 100 % picture
  QPoint fKeyPanFrom;
  QPoint fKeyPanOffset;
  QLabel* lbFlash = nullptr;  // see FlashLabel
  QTimer* fFlashTimer = nullptr;
  // Keeps Z's 100 % while the picture it was asked for is the current one; ends it otherwise.
  bool KeepKeyZoom();
  void KeyZoomIn();
  void KeyZoomOut();
  void FlashText(const QString& text);
  // The larger picture for Z arrived (or failed: null).
  void KeyZoomPictureArrived(const QString& file, const QImage& picture, const TImageParams& params);
  // Mouse events on the view while Z's 100 % is on; true when taken.
  bool KeyZoomMouseEvent(QEvent* event);

  // controls
  QWidget* fClient = nullptr;
  TImageView* imView = nullptr;
  QLabel* lbInfo = nullptr;
  QLabel* imArrowLeft = nullptr;
  QLabel* imArrowRight = nullptr;
  QWidget* pnlTop = nullptr;
  QWidget* pnlBottom = nullptr;
  QLabel* imPath = nullptr;
  QLabel* lbPath = nullptr;
  TBusyIndicator* AdvCircularProgress1 = nullptr;
  QLabel* lbCount = nullptr;
  // The top toolbar's icons, right group, in order.
  QToolButton* imExif = nullptr;
  QToolButton* imSort = nullptr;
  QToolButton* imFilter = nullptr;
  QToolButton* imHistory = nullptr;
  QToolButton* imOptions = nullptr;
  QToolButton* imRatings = nullptr;
  QToolButton* imInfo = nullptr;
  QLabel* lbCurrentVelk = nullptr;
  QLabel* imPen = nullptr;
  QLabel* lbUser = nullptr;
  QToolButton* btRateUp = nullptr;
  QToolButton* btRateDown = nullptr;
  QLabel* imVotes = nullptr;
  QLabel* lbVotes = nullptr;
  QLabel* imHeart = nullptr;
  QLabel* lbHeart = nullptr;
  QLabel* imStar = nullptr;
  QLabel* lbStar = nullptr;
  TMarksLabel* fMarks = nullptr;   // the own rating, drawn
  QLabel* lbFileName = nullptr;    // the picture's name and capture time
  QString fFileNameText;           // what lbFileName shows uncut
  QString fCaptureFile, fCaptureText;  // the capture time read with the picture shown
  QToolButton* btTools = nullptr;
  QToolButton* btShare = nullptr;

  QMenu* fToolbarMenu = nullptr;
  QAction* fDontOverlayAction = nullptr;
  QMenu* fSortMenu = nullptr;
  QAction* fSortName = nullptr;
  QAction* fSortFileDate = nullptr;
  QAction* fSortCaptureTime = nullptr;
  QAction* fSortAscending = nullptr;
  QAction* fSortDescending = nullptr;
  qint64 fSortMenuClosedAt = 0;
  QMenu* fPictureMenu = nullptr;
  QAction* fShowExifAction = nullptr;
  QAction* fShowRatingsAction = nullptr;

  QTimer* MouseTimer = nullptr;
  QTimer* ZoomTimer = nullptr;
  QTimer* fTakeInLater = nullptr;  // pictures that appeared, taken in once the collection may change
  TfrmOverlay* fOverlay = nullptr;
  TfrmExif* fExif = nullptr;
  TfrmRatings* fRatings = nullptr;
  TfrmGotoImage* fGotoImage = nullptr;
  TfrmMetadata* fMetadata = nullptr;
  TfrmRateFilter* fRateFilter = nullptr;
  TfrmTools* fTools = nullptr;
  TfrmShare* fShare = nullptr;
  TfrmOptions* fOptions = nullptr;
  std::unique_ptr<TFileAssociations> fAssociations;
  TfrmHistory* fHistory = nullptr;  // made when first opened
  TStarsToCatalog* fStarsToCatalog = nullptr;
  TBackgroundFileOperation* fFileOperation = nullptr;  // the session's
  TPictureWriter* fWriter = nullptr;  // the session's
  TRatingCommands* fRatingCommands = nullptr;  // the session's
  bool fCloseWhenStopped = false;  // the window was closed while files were moving
  TFilterVals FFilterVals;  // the filter icon's criteria, kept between uses
  TShellDragDrop* fDropTarget = nullptr;
  TNetUpdater* NetUpdater1 = nullptr;  // the session's, until it shuts down
  TfrmUpdate* fUpdate = nullptr;

  TThumbnailService* fThumbnails = nullptr;  // the session's, once the grid is made
  TPictureListModel* fPictureModel = nullptr;
  TPictureGrid* fGrid = nullptr;
  TPictureGrid* fFilmstrip = nullptr;
  QAction* fFilmstripAction = nullptr;
  QAction* fGridNamesAction = nullptr;

  TActionTable* fKeys = nullptr;
  TfrmKeyboardShortcuts* fShortcutsWindow = nullptr;  // made when first shown
};
