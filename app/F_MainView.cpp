// The main window's controls and what they show: the toolbars, the counter and scores,
// the information texts, the view modes and the menus.

#include "app/F_Main.h"

#include "Common/U_Desktop.h"
#include "Common/U_FileNames.h"
#include "Common/U_ScreenCursor.h"
#include "Common/U_UserInterface.h"
#include "app/U_BusyIndicator.h"
#include "app/U_Icons.h"
#include "app/U_ImageView.h"
#include "app/U_MarksLabel.h"
#include "app/U_PictureGrid.h"
#include "app/dialogs/F_Options.h"
#include "app/dialogs/F_GotoImage.h"
#include "app/panels/F_Exif.h"
#include "app/panels/F_Overlay.h"
#include "app/panels/F_Ratings.h"
#include "session/U_RatingClient.h"
#include "session/U_Session.h"
#include "session/U_BackgroundFileOperation.h"
#include "session/U_UserIdPrompt.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ImagePrompt.h"
#include "session/U_ViewLoader.h"
#include "loading/U_ImageParams.h"
#include "loading/U_XmpCreateDate.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace {

// The page that offers decoders for formats the program cannot read.
const char* const kPluginPage = "https://velkora.invalid/plugins";

// Builds a flat, auto-raised tool button whose icon is drawn at the requested logical size and the
// parent's device pixel ratio. The button never takes keyboard focus, so a click leaves focus
// where it was. Every top-bar button and both rate buttons are made here.
QToolButton* IconButton(QWidget* parent, TVelkIcon icon, const QString& hint, int size) {
  auto* b = new QToolButton(parent);
  b->setIcon(QIcon(VelkIcon(icon, size, parent->devicePixelRatioF())));
  b->setIconSize(QSize(size, size));
  b->setAutoRaise(true);
  b->setToolTip(hint);
  b->setFocusPolicy(Qt::NoFocus);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// The label's fixed size comes from VelkIconSize for the logical size, not from the pixmap's pixel
// size, so the label keeps the same footprint at any device pixel ratio.
QLabel* IconLabel(QWidget* parent, TVelkIcon icon, int size, const QString& hint = {}) {
  auto* l = new QLabel(parent);
  l->setPixmap(VelkIcon(icon, size, parent->devicePixelRatioF()));
  l->setFixedSize(VelkIconSize(icon, size));
  l->setToolTip(hint);
  return l;
}

// Plain text: these show folder names and the user's address, never markup.
QLabel* TextLabel(QWidget* parent, const QString& text, const QString& style) {
  // The style sheet sets colour and font only; positions are set by the Arrange methods, not by a
  // layout.
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setStyleSheet(style);
  return l;
}

// The large icon set from 140 dots per inch on.
int IconSize(const QWidget* w, int small, int large) { return w->logicalDpiX() >= 140 ? large : small; }

}  // namespace

// Creates every child control by hand and wires it, with no layout managers: LayoutControls,
// ArrangeTopBar and ArrangeBottomBar place everything later. Both toolbars start as children of
// imView, floating over the picture, until SetOverlayToolbars moves them. Clickable labels and
// panels get this window as event filter, so their clicks reach the window's eventFilter.
void TfrmMain::BuildControls() {
  fClient = new QWidget(this);
  fClient->setAutoFillBackground(true);
  // With autoFillBackground set, the client area paints black wherever neither the view nor a bar
  // covers it.
  QPalette black = fClient->palette();
  black.setColor(QPalette::Window, Qt::black);
  fClient->setPalette(black);
  setCentralWidget(fClient);

  imView = new TImageView(fClient);
  // The view's events go through this window's eventFilter first.
  imView->installEventFilter(this);
  // Mouse tracking delivers move events even when no button is held.
  imView->setMouseTracking(true);
  imView->OnGesture = [this](TViewGesture kind, QPoint location) { OnViewGesture(kind, location); };
  // The loader may not exist yet when the first paint comes, hence the check; once it does, it
  // learns the view's real size.
  imView->OnFirstPaint = [this] {
    if (fViewLoader) fViewLoader->ViewResized();
  };

  // A child of the view, so it lies over the picture; hidden until a load failure or the empty
  // state gives it text. Rich text with external links lets the plugin link in ShowLoadStatus open
  // in the browser.
  lbInfo = new QLabel(imView);
  lbInfo->setAlignment(Qt::AlignCenter);
  lbInfo->setWordWrap(true);
  lbInfo->setTextFormat(Qt::RichText);
  lbInfo->setOpenExternalLinks(true);
  lbInfo->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 15px; background: transparent;"));
  lbInfo->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // Links in the highlight colour: the default link blue is unreadable on black.
  QPalette links = lbInfo->palette();
  links.setColor(QPalette::Link, links.color(QPalette::Highlight).lighter(130));
  lbInfo->setPalette(links);
  lbInfo->hide();

  // The side arrows are 64 scaled pixels, hidden at start, and clickable through the event filter.
  imArrowLeft = IconLabel(imView, viArrowLeft, ScaleToDpi(64));
  imArrowRight = IconLabel(imView, viArrowRight, ScaleToDpi(64));
  imArrowLeft->setCursor(Qt::PointingHandCursor);
  imArrowRight->setCursor(Qt::PointingHandCursor);
  imArrowLeft->installEventFilter(this);
  imArrowRight->installEventFilter(this);
  imArrowLeft->hide();
  imArrowRight->hide();

  // One gradient for both toolbars; its alpha of 225 out of 255 lets the picture show faintly
  // through a bar that overlays it.
  const QString bar = QStringLiteral(
      "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(40,40,40,225), stop:1 rgba(12,12,12,225));");
  // 16 pixel icons below 140 dpi, 24 from there on.
  const int icon = IconSize(this, 16, 24);

  // --- top toolbar
  pnlTop = new QWidget(imView);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  pnlTop->setAttribute(Qt::WA_StyledBackground);
  // The id selector keeps the gradient on the panel itself and off its child labels; a plain
  // QWidget paints a style-sheet background only with WA_StyledBackground set.
  pnlTop->setStyleSheet(QStringLiteral("#pnlTop {") + bar + QStringLiteral("}"));
  pnlTop->installEventFilter(this);
  imPath = IconLabel(pnlTop, viFolder, icon);
  imPath->setCursor(Qt::PointingHandCursor);
  imPath->installEventFilter(this);
  lbPath = TextLabel(pnlTop, QString(), QStringLiteral("color: white; font-size: 13px;"));
  lbPath->setCursor(Qt::PointingHandCursor);
  lbPath->installEventFilter(this);
  // A 20 by 20 scaled indicator, placed right after the path label by ArrangeTopBar.
  AdvCircularProgress1 = new TBusyIndicator(pnlTop);
  AdvCircularProgress1->setFixedSize(ScaleToDpi(20), ScaleToDpi(20));
  lbCount = TextLabel(pnlTop, QString(), QStringLiteral("color: white;"));
  QFont countFont = lbCount->font();
  // Above 96 dpi the counter's font grows by 4 points.
  if (logicalDpiX() > 96) countFont.setPointSize(countFont.pointSize() + 4);
  lbCount->setFont(countFont);
  lbCount->setCursor(Qt::PointingHandCursor);
  lbCount->installEventFilter(this);
  // Hidden until a picture has loaded; ShowLoadStatus and UpdateCounters show it.
  lbCount->hide();
  imExif = IconButton(pnlTop, viExif, QStringLiteral("EXIF Data"), icon);
  imSort = IconButton(pnlTop, viSort, QStringLiteral("Sort"), icon);
  imFilter = IconButton(pnlTop, viFilter, QStringLiteral("Filter"), icon);
  imHistory = IconButton(pnlTop, viHistory, QStringLiteral("Link History"), icon);
  imOptions = IconButton(pnlTop, viOptions, QStringLiteral("Options"), icon);
  imRatings = IconButton(pnlTop, viRatings, QStringLiteral("Ratings"), icon);
  imInfo = IconButton(pnlTop, viAbout, QStringLiteral("About"), icon);
  connect(imSort, &QToolButton::clicked, this, [this] { ShowSortMenu(); });
  connect(imInfo, &QToolButton::clicked, this, [this] { ShowAbout(); });
  connect(imExif, &QToolButton::clicked, this, [this] { ToggleExif(); });
  connect(imRatings, &QToolButton::clicked, this, [this] { ToggleRatings(); });
  connect(imFilter, &QToolButton::clicked, this, [this] { FilterClicked(); });
  connect(imHistory, &QToolButton::clicked, this, [this] { imHistoryClick(); });
  // The options dialog is made on its first use by Options().
  connect(imOptions, &QToolButton::clicked, this, [this] { Options()->Execute(TfrmOptions::pgGeneral, false); });

  // --- bottom toolbar
  pnlBottom = new QWidget(imView);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setAttribute(Qt::WA_StyledBackground);
  pnlBottom->setStyleSheet(QStringLiteral("#pnlBottom {") + bar + QStringLiteral("}"));
  pnlBottom->installEventFilter(this);
  lbCurrentVelk = TextLabel(pnlBottom, QStringLiteral("Current Velk"), QStringLiteral("color: grey;"));
  imPen = IconLabel(pnlBottom, viPen, icon);
  lbUser = TextLabel(pnlBottom, QString(), QStringLiteral("color: silver;"));
  for (QLabel* l : {lbCurrentVelk, imPen, lbUser}) {
    l->setCursor(Qt::PointingHandCursor);
    l->installEventFilter(this);
  }
  // The rate buttons get three quarters of this size: 24 pixels below 140 dpi, 36 from there on.
  const int glass = IconSize(this, 32, 48);
  btRateUp = IconButton(pnlBottom, viThumbUp, QStringLiteral("Rate up"), glass * 3 / 4);
  btRateDown = IconButton(pnlBottom, viThumbDown, QStringLiteral("Rate down"), glass * 3 / 4);
  connect(btRateUp, &QToolButton::clicked, this, [this] { RateCurrentUp(); });
  connect(btRateDown, &QToolButton::clicked, this, [this] { RateCurrentDown(); });
  // Score icons are 24 or 32 pixels, by the same dpi threshold.
  const int score = IconSize(this, 24, 32);
  imVotes = IconLabel(pnlBottom, viVotes, score, QStringLiteral("Total Number of Votes"));
  imHeart = IconLabel(pnlBottom, viHeart, score, QStringLiteral("Velk Score"));
  imStar = IconLabel(pnlBottom, viStar, score, QStringLiteral("Personal Rating"));
  const QString scoreStyle = QStringLiteral("color: white; font-weight: bold;");
  lbVotes = TextLabel(pnlBottom, QString(), scoreStyle);
  lbHeart = TextLabel(pnlBottom, QString(), scoreStyle);
  lbStar = TextLabel(pnlBottom, QString(), scoreStyle);
  // The numbers carry their icons' tool tips, so hovering either part explains the score.
  lbVotes->setToolTip(imVotes->toolTip());
  lbHeart->setToolTip(imHeart->toolTip());
  lbStar->setToolTip(imStar->toolTip());
  // The own rating as the grid draws it, and what the picture is: its name and when it was
  // taken, in the bar that full screen shows too.
  fMarks = new TMarksLabel(IconSize(this, 16, 24), pnlBottom);
  lbFileName = TextLabel(pnlBottom, QString(), QStringLiteral("color: white;"));
  // The checked look marks an open panel; ToggleTools and ToggleShare set and clear the check.
  const QString toggle = QStringLiteral(
      "QToolButton { color: white; border: 1px solid #555; border-radius: 4px; padding: 3px 10px; }"
      "QToolButton:checked { background: #3a3a3a; }");
  btTools = new QToolButton(pnlBottom);
  btTools->setText(QStringLiteral("Tools"));
  btShare = new QToolButton(pnlBottom);
  btShare->setText(QStringLiteral("Share"));
  for (QToolButton* b : {btTools, btShare}) {
    b->setCheckable(true);
    b->setStyleSheet(toggle);
    b->setFocusPolicy(Qt::NoFocus);
  }
  connect(btTools, &QToolButton::clicked, this, [this] { ToggleTools(); });
  connect(btShare, &QToolButton::clicked, this, [this] { ToggleShare(); });

  // Repeats every 100 ms once started; it is not started here.
  MouseTimer = new QTimer(this);
  MouseTimer->setInterval(100);
  connect(MouseTimer, &QTimer::timeout, this, [this] { MouseTimerTick(); });
  // Single-shot, so each start gives one call 200 ms later.
  ZoomTimer = new QTimer(this);
  ZoomTimer->setInterval(200);
  ZoomTimer->setSingleShot(true);
  connect(ZoomTimer, &QTimer::timeout, this, [this] { ZoomTimerFired(); });
}

// Builds the three pop-up menus: toolbar, sort and picture.
void TfrmMain::BuildMenus() {
  fToolbarMenu = new QMenu(this);
  fDontOverlayAction = fToolbarMenu->addAction(QStringLiteral("Don't overlay image"));
  fDontOverlayAction->setCheckable(true);
  // Checked means the toolbars get their own strips beside the picture instead of floating over
  // it.
  connect(fDontOverlayAction, &QAction::toggled, this, [this](bool on) { SetOverlayToolbars(on); });
  fToolbarMenu->addSeparator();
  fToolbarMenu->addAction(QStringLiteral("Go to image..."), this, [this] { GotoImage(); });

  fSortMenu = new QMenu(this);
  // A disabled first item that serves as the heading of the choices.
  fSortMenu->addAction(QStringLiteral("Sort by"))->setEnabled(false);
  // A QActionGroup is exclusive by default, so exactly one sort key and one order can be checked
  // at a time.
  auto* by = new QActionGroup(fSortMenu);
  fSortName = fSortMenu->addAction(QStringLiteral("Name"));
  fSortFileDate = fSortMenu->addAction(QStringLiteral("File Date"));
  fSortCaptureTime = fSortMenu->addAction(QStringLiteral("Capture Time"));
  fSortMenu->addSeparator();
  auto* order = new QActionGroup(fSortMenu);
  fSortAscending = fSortMenu->addAction(QStringLiteral("Ascending"));
  fSortDescending = fSortMenu->addAction(QStringLiteral("Descending"));
  for (QAction* a : {fSortName, fSortFileDate, fSortCaptureTime}) by->addAction(a)->setCheckable(true);
  for (QAction* a : {fSortAscending, fSortDescending}) order->addAction(a)->setCheckable(true);
  // Each choice is stored in the session settings first and the list is re-sorted after, so the
  // sort sees the new value.
  const auto sortBy = [this](TVelkSortBy v) { fSession.Settings().SortBy = v; FFiles->Sort(); };
  const auto sortOrder = [this](TVelkSortOrder v) { fSession.Settings().SortOrder = v; FFiles->Sort(); };
  // The [=] captures copy the helper lambdas, which themselves hold this.
  connect(fSortName, &QAction::triggered, this, [=] { sortBy(sbName); });
  connect(fSortFileDate, &QAction::triggered, this, [=] { sortBy(sbFileDate); });
  connect(fSortCaptureTime, &QAction::triggered, this, [=] { sortBy(sbCaptureTime); });
  connect(fSortAscending, &QAction::triggered, this, [=] { sortOrder(soAscending); });
  connect(fSortDescending, &QAction::triggered, this, [=] { sortOrder(soDescending); });
  // The closing time is what ShowSortMenu compares against.
  connect(fSortMenu, &QMenu::aboutToHide, this,
          [this] { fSortMenuClosedAt = QDateTime::currentMSecsSinceEpoch(); });

  fPictureMenu = new QMenu(this);
  // Checkable, so the menu shows whether each panel is open; the toggle methods set the check from
  // the panel's visibility.
  fShowExifAction = fPictureMenu->addAction(QStringLiteral("Show EXIF"), this, [this] { ToggleExif(); });
  fShowRatingsAction = fPictureMenu->addAction(QStringLiteral("Show Ratings"), this, [this] { ToggleRatings(); });
  for (QAction* a : {fShowExifAction, fShowRatingsAction}) a->setCheckable(true);
  fPictureMenu->addSeparator();
  fPictureMenu->addAction(QStringLiteral("Save as..."), this, [this] { SaveAs(); });
  fPictureMenu->addAction(QStringLiteral("Print"), this, [this] { Print(); });
  fPictureMenu->addAction(QStringLiteral("Open with"), this, [this] { OpenWith(); });
  fPictureMenu->addAction(QStringLiteral("Copy as path"), this, [this] { CopyAsPath(); });
  fPictureMenu->addAction(QStringLiteral("Show in file manager"), this, [this] { ShowInFileManager(); });
  fPictureMenu->addSeparator();
  fPictureMenu->addAction(QStringLiteral("Metadata"), this, [this] { ShowMetadata(); });
}

// A press on the Sort button while the menu is open first closes the menu and then clicks the
// button. Example: the menu hides at t and the click arrives at t+30 ms; it is ignored, so the
// menu stays closed.
void TfrmMain::ShowSortMenu() {
  // The click that closed the menu must not open it again at once.
  if (QDateTime::currentMSecsSinceEpoch() - fSortMenuClosedAt < 100) return;
  // Opens just below the button, with their left edges aligned.
  fSortMenu->popup(imSort->mapToGlobal(QPoint(0, imSort->height())));
}

// --- layout

void TfrmMain::resizeEvent(QResizeEvent* event) {
  // The base handler runs first so the client widget already has its new size when the controls
  // are placed.
  QMainWindow::resizeEvent(event);
  LayoutControls();
  // Kept in the middle of the window, as after a move.
  if (fOverlay && fOverlay->isVisible()) fOverlay->CenterOn(this);
}

// The tools and share panels are placed in screen coordinates, so they must be moved again
// whenever the window moves.
void TfrmMain::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  PlaceShowingPanels();
  if (fOverlay && fOverlay->isVisible()) fOverlay->CenterOn(this);
}

// Moves both toolbars between the view (floating) and the client widget (beside the view). Qt
// hides a widget when its parent changes, so each bar's own hidden flag is read before the change
// and restored after it. isHidden is used because isVisible would also report a hidden parent.
void TfrmMain::SetOverlayToolbars(bool dontOverlay) {
  // Floating over the picture the toolbars are the view's children; otherwise the
  // window's, with the view between them.
  QWidget* parent = dontOverlay ? fClient : static_cast<QWidget*>(imView);
  for (QWidget* bar : {pnlTop, pnlBottom}) {
    if (bar->parentWidget() == parent) continue;
    const bool visible = !bar->isHidden();
    bar->setParent(parent);
    bar->setVisible(visible);
  }
  LayoutControls();
}

// Does nothing until BuildControls has run. Bars are 33 and 49 scaled pixels tall. Example, not
// overlaying, bars shown, client 1000x700, no scaling: the view spans y 33 to 650, and the bottom
// bar starts at 699 - 49 + 1 = 651. When floating, bar coordinates are relative to the view, hence
// the origin at 0,0.
void TfrmMain::LayoutControls() {
  if (!fClient) return;
  const QRect client = fClient->rect();
  const int top = ScaleToDpi(33), bottom = ScaleToDpi(49);
  const bool dontOverlay = fDontOverlayAction && fDontOverlayAction->isChecked();
  const bool bars = ToolbarsVisible();
  QRect view = client;
  if (dontOverlay && bars) view.adjust(0, top, 0, -bottom);
  imView->setGeometry(view);
  // The loader learns the new view size with every layout.
  if (fViewLoader) fViewLoader->ViewResized();
  const QRect barArea = dontOverlay ? client : QRect(QPoint(0, 0), view.size());
  pnlTop->setGeometry(barArea.left(), barArea.top(), barArea.width(), top);
  pnlBottom->setGeometry(barArea.left(), barArea.bottom() - bottom + 1, barArea.width(), bottom);
  // Raised so the bars stay above the view, the information text and the arrows.
  pnlTop->raise();
  pnlBottom->raise();

  // The text takes the view's full width and the height its wrapping needs, centred vertically.
  const int infoHeight = lbInfo->heightForWidth(view.width());
  lbInfo->setGeometry(0, (view.height() - infoHeight) / 2, view.width(), infoHeight);
  imArrowLeft->move(0, (view.height() - imArrowLeft->height()) / 2);
  imArrowRight->move(view.width() - imArrowRight->width(), (view.height() - imArrowRight->height()) / 2);
  ArrangeTopBar();
  ArrangeBottomBar();
  LayoutGrid();
}

// The folder icon and the path label start at the left, with the path capped at 200 scaled pixels,
// and the busy indicator follows the path. The buttons are placed from the right edge leftwards,
// and the counter is centred on the whole bar.
void TfrmMain::ArrangeTopBar() {
  const int h = pnlTop->height();
  int x = ScaleToDpi(6);
  imPath->move(x, (h - imPath->height()) / 2);
  x += imPath->width() + ScaleToDpi(2);
  lbPath->adjustSize();
  if (lbPath->width() > ScaleToDpi(200)) lbPath->setFixedWidth(ScaleToDpi(200));
  lbPath->move(x, imPath->y() + (imPath->height() - lbPath->height()) / 2);
  AdvCircularProgress1->move(lbPath->geometry().right() + ScaleToDpi(5), (h - AdvCircularProgress1->height()) / 2);
  int right = pnlTop->width() - ScaleToDpi(4);
  // The list runs right to left: imInfo ends up at the right edge and imExif furthest left, with 2
  // scaled pixels between buttons.
  for (QToolButton* b : {imInfo, imRatings, imOptions, imHistory, imFilter, imSort, imExif}) {
    b->adjustSize();
    right -= b->width();
    b->move(right, (h - b->height()) / 2);
    right -= ScaleToDpi(2);
  }
  lbCount->adjustSize();
  lbCount->move((pnlTop->width() - lbCount->width()) / 2, (h - lbCount->height()) / 2);
}

// Does nothing before the bottom bar exists; callers such as KeepCaptureTime may run that early.
void TfrmMain::ArrangeBottomBar() {
  if (!pnlBottom) return;
  const int h = pnlBottom->height();
  const int half = pnlBottom->width() / 2;
  const int gap = ScaleToDpi(6);
  lbCurrentVelk->adjustSize();
  lbUser->adjustSize();
  lbCurrentVelk->move(gap, (h - lbCurrentVelk->height()) / 2);
  imPen->move(lbCurrentVelk->geometry().right() + gap, (h - imPen->height()) / 2);
  lbUser->move(imPen->geometry().right() + gap / 2, (h - lbUser->height()) / 2);

  for (QToolButton* b : {btRateUp, btRateDown}) b->adjustSize();
  // The two rate buttons sit on either side of the bar's middle, 3 pixels from it.
  btRateDown->move(half + 3, (h - btRateDown->height()) / 2);
  btRateUp->move(half - btRateUp->width() - 3, (h - btRateUp->height()) / 2);

  // Each score: its icon, and its text below-right of it on the same left edge.
  const int iconTop = ScaleToDpi(2);
  // The heart is centred. Votes sit left of it, far enough for the wider of its icon and its
  // number. The star sits right of it, pushed further when the heart's text is wider than its
  // icon; example: icon 32, text 40, so the star moves 8 pixels right.
  imHeart->move(half - imHeart->width() / 2, iconTop);
  imVotes->move(imHeart->x() - 2 - std::max(imVotes->width(), lbVotes->sizeHint().width()), iconTop);
  imStar->move(imHeart->geometry().right() + 2 + std::max(0, lbHeart->sizeHint().width() - imHeart->width()), iconTop);
  // Each number goes just below its icon, on the icon's left edge.
  for (auto [icon, text] : {std::pair{imVotes, lbVotes}, {imHeart, lbHeart}, {imStar, lbStar}}) {
    text->adjustSize();
    text->move(icon->x(), icon->geometry().bottom() + 1);
  }
  // The marks: in the middle, or right of what the middle holds (the scores of a rating
  // service, or the rate buttons).
  fMarks->resize(fMarks->sizeHint());
  int marksLeft = half - fMarks->width() / 2;
  if (!btRateDown->isHidden()) marksLeft = btRateDown->geometry().right() + gap;
  if (!imHeart->isHidden()) marksLeft = imHeart->geometry().right() + gap;
  if (!imStar->isHidden()) marksLeft = std::max(imStar->geometry().right(), lbStar->geometry().right()) + gap;
  fMarks->move(marksLeft, (h - fMarks->height()) / 2);
  // The left edge of whatever occupies the middle, which bounds the file name's room.
  int middleLeft = std::min(marksLeft, half - fMarks->width() / 2);
  for (QWidget* middle : {static_cast<QWidget*>(btRateUp), static_cast<QWidget*>(imVotes)})
    if (!middle->isHidden()) middleLeft = std::min(middleLeft, middle->x());

  btShare->adjustSize();
  btTools->adjustSize();
  // Share sits at the right edge and Tools to its left, one gap apart.
  btShare->move(pnlBottom->width() - btShare->width() - gap, (h - btShare->height()) / 2);
  btTools->move(btShare->x() - btTools->width() - gap, (h - btTools->height()) / 2);

  // The name between the user's label and the middle, cut in its middle when too long.
  const int nameLeft = (lbUser->isHidden() || lbUser->text().isEmpty() ? lbCurrentVelk->geometry().right()
                                                                       : lbUser->geometry().right()) + 2 * gap;
  const int room = std::max(0, middleLeft - 2 * gap - nameLeft);
  const QFontMetrics metrics(lbFileName->font());
  lbFileName->setText(metrics.elidedText(fFileNameText, Qt::ElideMiddle, room));
  lbFileName->setToolTip(fFileNameText);
  lbFileName->adjustSize();
  lbFileName->move(nameLeft, (h - lbFileName->height()) / 2);
  PlaceShowingPanels();  // a showing panel moves with its button
}

// --- view modes

bool TfrmMain::ToolbarsVisible() const { return pnlTop && !pnlTop->isHidden(); }

// Lays the controls out again even when visibility does not change.
void TfrmMain::ShowToolbars(bool visible) {
  if (ToolbarsVisible() != visible) {
    pnlTop->setVisible(visible);
    pnlBottom->setVisible(visible);
  }
  LayoutControls();
}

// In vmWindowed the bars stay hidden while full screen is left, and showing them again runs the
// last layout at the windowed size.
void TfrmMain::SetViewMode(E_ViewMode mode) {
  FViewMode = mode;
  switch (mode) {
    case vmWindowed:
      ShowToolbars(false);
      LeaveFullScreen();
      ShowToolbars(true);
      break;
    case vmWindowedNoToolbars:
      LeaveFullScreen();
      ShowToolbars(false);
      break;
    case vmFullscreen:
      EnterFullScreen();
      ShowToolbars(false);
      break;
    case vmFullscreenToolbar:
      EnterFullScreen();
      ShowToolbars(true);
      break;
  }
}

// --- what the window shows

void TfrmMain::UpdateMainCaption(const QString& text) {
  // The base caption, then " - " and the text when there is text, then " [Offline]" while the
  // rating service is offline.
  QString caption = fMainCaption;
  if (!text.isEmpty()) caption += QStringLiteral(" - ") + text;
  if (fSession.Rating().Offline()) caption += QStringLiteral(" [Offline]");
  setWindowTitle(caption);
}

// The star and its number show only when the user has at least one vote of their own on the
// service.
void TfrmMain::ShowScoresControls(bool visible) {
  fScoresShown = visible;
  // The community's scores (votes, heart, the user's own vote there) mean something only
  // with a rating service; the own rating is the marks' in any case.
  const bool service = visible && fSession.Rating().Active();
  const TVelkFileItem* item = FFiles ? FFiles->CurrentFile() : nullptr;
  const bool voted = service && item && item->VotesMe() >= 1;
  for (QWidget* w : {static_cast<QWidget*>(imVotes), static_cast<QWidget*>(lbVotes), static_cast<QWidget*>(imHeart),
                     static_cast<QWidget*>(lbHeart)})
    w->setVisible(service);
  imStar->setVisible(voted);
  lbStar->setVisible(voted);
}

void TfrmMain::SetRateButtonsVisible(bool visible) {
  btRateUp->setVisible(visible);
  btRateDown->setVisible(visible);
}

// Without a current file, the empty state is shown only when nothing is displayed at all; a null
// list does nothing.
void TfrmMain::UpdateCounters() {
  UpdateCrashData();
  if (FFiles) ShowFilterState();
  const TVelkFileItem* item = FFiles ? FFiles->CurrentFile() : nullptr;
  if (!item) {
    if (FFiles && FFiles->DisplayCount() == 0) ShowNoFiles();
    return;
  }
  // An emptied view gets the current photo's picture back, when there is one; a failure's
  // text stays where there is none. Back from the empty state to the picture the loader
  // still holds (a filter taken off again), no load will come to show the counter.
  if (!imView->HasBitmap() && fViewLoader && fViewLoader->RedisplayImage()) {
    lbInfo->hide();
    if (fViewLoader->IsCurrentFileLoaded()) lbCount->show();
  }
  UpdateMainCaption(item->FileTitle());
  fMarks->SetRating(item->LocalRating());
  fMarks->show();
  fFileNameText = item->FileTitle();
  // The capture time is appended only when it was read for this same file.
  if (fCaptureFile == item->Filename() && !fCaptureText.isEmpty()) fFileNameText += QStringLiteral("   ") + fCaptureText;
  // While pictures are copied, moved or deleted, no upload starts and no rating is written.
  const bool online = !fSession.Rating().Offline() && !(fFileOperation && fFileOperation->Running());
  btShare->setEnabled(online);
  btRateUp->setEnabled(online);
  btRateDown->setEnabled(online);
  // The display index is zero-based: the third of ten pictures reads "3 of 10".
  lbCount->setText(QStringLiteral("%1 of %2").arg(FFiles->DisplayIndexOf(*item) + 1).arg(FFiles->DisplayCount()));
  lbCount->adjustSize();
  lbCount->move((pnlTop->width() - lbCount->width()) / 2, (pnlTop->height() - lbCount->height()) / 2);
  lbVotes->setText(QString::number(item->VotesAll()));
  // The heart reads like " 55%", with a leading space.
  lbHeart->setText(QStringLiteral(" %1%").arg(item->HeartValue()));
  // The user's service vote shows in white; without one, the local rating shows in yellow.
  if (item->VotesMe() >= 1) {
    lbStar->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    lbStar->setText(FormatRating(item->RatingMe()));
  } else {
    lbStar->setStyleSheet(QStringLiteral("color: rgb(255, 216, 0); font-weight: bold;"));
    lbStar->setText(FormatRating(item->LocalRating()));
  }
  // Scores show when there are any votes or the local rating is above 0 or exactly -1; otherwise
  // the rate buttons show, but only while online.
  const bool scores = item->VotesAll() > 0 || item->LocalRating() > 0 || item->LocalRating() == -1;
  ShowScoresControls(scores);
  SetRateButtonsVisible(!scores && online);
  ArrangeBottomBar();
  // Keeps the grid's cursor on the current row.
  if (GridShown()) ShowGridCursor(fGrid->currentIndex().row());
  if (fRatings && fRatings->isVisible()) fRatings->UpdateRatings();
  // The magnifier survives a new rating or any other change notification, Z's 100 % too
  // while the picture stays.
  if (!fZoomed && !KeepKeyZoom()) imView->SetFit(true);
}

// The counters are updated first for any status and again once the counter label is shown. The
// range test relies on the statuses from stWinPreview to stFullImage lying next to each other in
// the enum. Only a full image updates an open metadata dialog.
void TfrmMain::ShowLoadStatus(bool done, ELoadStatus status) {
  UpdateCounters();
  fOverlay->HidePictures();
  if (status >= stWinPreview && status <= stFullImage) {
    lbCount->show();
    UpdateCounters();
    lbInfo->clear();
    lbInfo->hide();
    KeepCaptureTime();
    if (fExif) {
      const TImageParams& params = imView->Params();
      fExif->SetText(ExifText());
      // The map links show only when both coordinates are non-zero, so a coordinate of exactly 0
      // hides them too.
      fExif->SetLocationVisible(params.GPS_Latitude != 0 && params.GPS_Longitude != 0);
    }
    if (status == stFullImage) FollowMetadata();
  } else if (status == stFailed) {
    const TVelkFileItem* item = FFiles->CurrentFile();
    // "photo.xyz" gives "XYZ"; with no current item it stays empty.
    const QString ext = item ? ExtractFileExt(item->Filename()).mid(1).toUpper() : QString();
    imView->Clear();
    const QString error = fViewLoader ? fViewLoader->LastError() : QString();
    if (!error.isEmpty()) {
      // The loader's error is escaped because the label renders rich text.
      lbInfo->setText(QStringLiteral("<P align=\"center\">") + error.toHtmlEscaped() + QStringLiteral("</P>"));
    } else {
      // Without an error text, the plugin page is linked with the extension percent-encoded in its
      // query, and shown escaped in the text.
      QUrl page(QString::fromLatin1(kPluginPage));
      page.setQuery(QStringLiteral("format=") + QString::fromLatin1(QUrl::toPercentEncoding(ext)));
      lbInfo->setText(QStringLiteral("<P align=\"center\">Format not supported, or corrupted file<BR><A HREF=\"") +
                      page.toString(QUrl::FullyEncoded) + QStringLiteral("\">Download plugin</A> to read ") +
                      ext.toHtmlEscaped() + QStringLiteral("</P>"));
    }
    lbInfo->show();
    // The new text changes the label's height, so it is centred again.
    LayoutControls();
  }
  FLastStatus = status;
  // The cursor goes back to normal only when loading is done and the file shown is the current
  // one.
  if (done && fViewLoader && fViewLoader->IsCurrentFileLoaded()) SetScreenCursor(TScreenCursor::Default);
}

// Four EXIF lines of the item plus the loader's parameters make the panel's text; with no current
// file it is empty.
QString TfrmMain::ExifText() const {
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (!item) return {};
  const QString lines[4] = {item->ExifInfo1(), item->ExifInfo2(), item->ExifInfo3(), item->ExifInfo4()};
  return ExifPanelText(lines, imView->Params(), item->Filename());
}

void TfrmMain::KeepCaptureTime() {
  // Read with the picture: the loader has the EXIF fields of what it shows.
  const TVelkFileItem* item = FFiles->CurrentFile();
  // Read once per file; a second status for the same file keeps the time already read.
  if (!item || item->Filename() == fCaptureFile) return;
  const QDateTime when = ParseExifDateTime(imView->Params().EXIF_Field(efDateTimeOriginal));
  fCaptureFile = item->Filename();
  // Empty when the tag is missing or cannot be parsed; otherwise like "2020-01-31 14:05:09".
  fCaptureText = when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
  fFileNameText = item->FileTitle();
  if (!fCaptureText.isEmpty()) fFileNameText += QStringLiteral("   ") + fCaptureText;
  ArrangeBottomBar();
}

// Clears every per-picture control, stops the progress indicator and cursor, and shows the empty
// text.
void TfrmMain::ShowNoFiles() {
  fMarks->hide();
  fFileNameText.clear();
  lbFileName->clear();
  lbCount->hide();
  ShowScoresControls(false);
  btRateUp->hide();
  btRateDown->hide();
  SetProgressIndicator(false);
  SetScreenCursor(TScreenCursor::Default);
  imView->Clear();
  lbInfo->setText(QStringLiteral("<p align=\"center\">No files to display</p>"));
  lbInfo->show();
  LayoutControls();
  UpdateMainCaption(QString());
}

// Trailing slashes are removed, but never the last character. "/home/u/Pics/" shows "Pics"; a
// short root such as "/", with no name part, shows the path itself.
void TfrmMain::ShowFolderPath(const QString& path) {
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  const QString name = path.size() <= 3 && !ExtractFileName(trimmed).size() ? path : ExtractFileName(trimmed);
  const QString hint = imPath->toolTip();
  // Clears a fixed width left by an earlier long name.
  lbPath->setMinimumWidth(0);
  lbPath->setMaximumWidth(QWIDGETSIZE_MAX);
  const QString text = QLatin1Char(' ') + (name.isEmpty() ? path : name);
  const int limit = ScaleToDpi(200);
  const QFontMetrics metrics(lbPath->font());
  // Text wider than 200 scaled pixels is cut at the end. Its tool tip then holds the name, a line
  // of 34 en dashes and the icon's hint.
  if (metrics.horizontalAdvance(text) > limit) {
    lbPath->setText(metrics.elidedText(text, Qt::ElideRight, limit));
    lbPath->setFixedWidth(limit);
    lbPath->setToolTip(name + QLatin1Char('\n') + QString(34, QChar(0x2013)) + QLatin1Char('\n') + hint);
  } else {
    lbPath->setText(text);
    lbPath->adjustSize();
    lbPath->setToolTip(hint);
  }
  ArrangeTopBar();
}

// Width limits are cleared so the prompt gets its natural width.
void TfrmMain::ShowSelectPrompt() {
  lbPath->setMinimumWidth(0);
  lbPath->setMaximumWidth(QWIDGETSIZE_MAX);
  lbPath->setText(QStringLiteral(" <Select>"));
  ArrangeTopBar();
}

void TfrmMain::HideInformationLabel() { lbInfo->hide(); }

void TfrmMain::SetBusyCursor(bool busy) {
  SetScreenCursor(busy ? TScreenCursor::HourGlass : TScreenCursor::Default);
}

void TfrmMain::ShowWaitCursor(bool active) {
  // A filter that hides every picture leaves the indicator waiting for none; the empty
  // window must not look busy.
  const bool waiting = active && FFiles && FFiles->CurrentFile();
  SetScreenCursor(waiting ? TScreenCursor::AppStart : TScreenCursor::Default);
}

void TfrmMain::SetProgressIndicator(bool active) { AdvCircularProgress1->SetActive(active); }

// The rate buttons need the service online as well as enabled controls.
void TfrmMain::EnableControls(bool enabled) {
  for (QWidget* w : {static_cast<QWidget*>(imPath), static_cast<QWidget*>(lbPath), static_cast<QWidget*>(imHistory),
                     static_cast<QWidget*>(imOptions), static_cast<QWidget*>(lbCurrentVelk),
                     static_cast<QWidget*>(imPen), static_cast<QWidget*>(lbUser), static_cast<QWidget*>(btTools),
                     static_cast<QWidget*>(btShare)})
    w->setEnabled(enabled);
  const bool rate = enabled && !fSession.Rating().Offline();
  btRateUp->setEnabled(rate);
  btRateDown->setEnabled(rate);
}

void TfrmMain::ShowOverlay(int number, bool isNumber) {
  // The rate buttons' pictures; taken once.
  const int size = ScaleToDpi(32);
  fOverlay->InitPictures(VelkIcon(viThumbUp, size, devicePixelRatioF()), VelkIcon(viThumbDown, size, devicePixelRatioF()));
  fOverlay->ShowOverlay(number, isNumber, this);
}

// The dialog works with 1-based numbers; the list changes only when a different number is chosen.
void TfrmMain::GotoImage() {
  const TVelkFileItem* item = FFiles->CurrentFile();
  if (!item) return;
  int num = FFiles->DisplayIndexOf(*item) + 1;
  if (fGotoImage->Execute(num, FFiles->DisplayCount(), this) && num != FFiles->DisplayIndexOf(*item) + 1)
    FFiles->SelectIndex(num - 1);
}

bool TfrmMain::PromptForUser(const QString& msg) { return fUserPrompt->PromptForUser(msg); }

// Ignored while uploading; the stats refresh only when the prompt succeeds and the user id
// actually changed.
void TfrmMain::UserLabelClicked() {
  if (FFiles->Uploading()) return;
  const QString before = fSession.Settings().UserId;
  if (PromptForUser(QString()) && fSession.Settings().UserId != before) RefreshStats();
}
