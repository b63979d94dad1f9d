/*
 * Runs a modal two-page wizard that picks pictures of the file list by their votes, score and
 * personal rating. The first page turns each of the three criteria on or off with a threshold and
 * the caller's condition, and a count that waits for the user's input to pause shows how many
 * pictures match. For a filter, Apply and Reset simply accept and the caller reads the criteria
 * back through GetFilterVals. For copy, move, clean and upload, Next lists the matching pictures,
 * possibly with their side JPEGs, on the second page and loads their thumbnails in the background.
 * There the user can remove entries before Finish hands the list to the picture writer or marks it
 * for upload. The caller sets Operation and Condition before Execute.
 */
#include "app/dialogs/F_RateFilter.h"

#include "Common/U_Desktop.h"
#include "Common/U_FileNames.h"
#include "Common/U_ScreenCursor.h"
#include "Common/U_UserInterface.h"
#include "app/U_Icons.h"
#include "session/U_FileOperations.h"
#include "collection/U_RateSelection.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ThumbnailSource.h"
#include "session/U_PictureWriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Thumbnail edge in unscaled pixels; the icon size, the grid cell and the size requested from the
// cache all derive from it.
constexpr int kThumbSize = 100;

// The window title for each operation; the list page appends the picture count to it.
QString OperationTitle(TRateOperation op) {
  switch (op) {
    case roCopy: return QStringLiteral("Copy to folder");
    case roMove: return QStringLiteral("Move to folder");
    case roClean: return QStringLiteral("Clean");
    case roUpload: return QStringLiteral("Upload");
    case roFilter: return QStringLiteral("Filter");
  }
  return {};
}

// A filter never reaches the Finish button, so it has no caption.
QString FinishCaption(TRateOperation op) {
  switch (op) {
    case roCopy: return QStringLiteral("Copy");
    case roMove: return QStringLiteral("Move");
    case roClean: return QStringLiteral("Clean");
    case roUpload: return QStringLiteral("Upload");
    case roFilter: break;
  }
  return {};
}

// Every condition but cdSmallerEqual reads "is at least".
QString ConditionText(TRateCondition c) {
  return c == cdSmallerEqual ? QStringLiteral("is at most") : QStringLiteral("is at least");
}

}  // namespace

// The count timer is parented to the dialog and lives as long as it does.
TfrmRateFilter::TfrmRateFilter(TVelkFileList* files, IUserInterface& ui, TPictureWriter& writer,
                               QWidget* mainWindow)
    : QDialog(mainWindow),
      fFiles(files),
      fUi(ui),
      fWriter(writer),
      fMainWindow(mainWindow),
      fCountTimer(new QTimer(this)) {
  setModal(true);
  fPages = new QStackedWidget(this);
  auto* filterPage = new QWidget;
  auto* listPage = new QWidget;
  BuildFilterPage(filterPage);
  BuildListPage(listPage);
  // Page 0 is the criteria page and page 1 the list; OnListPage, Next and ShowFilterPage depend on
  // these indexes.
  fPages->addWidget(filterPage);
  fPages->addWidget(listPage);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fPages);
  resize(ScaleToDpi(473), ScaleToDpi(385));
  setMinimumHeight(ScaleToDpi(372));
  // Single shot: each ConditionChanged restarts it, so the count runs 500 ms after the last
  // change.
  fCountTimer->setSingleShot(true);
  fCountTimer->setInterval(500);
  connect(fCountTimer, &QTimer::timeout, this, [this] { Count(); });
}

TfrmRateFilter::~TfrmRateFilter() {
  // The thumbnail task's loop captures this, so it is cancelled and waited for, up to the default
  // time, before the dialog goes.
  fThumbnails.Cancel();
  fThumbnails.Wait(TBackgroundTasks::DefaultWaitMs);
}

void TfrmRateFilter::BuildFilterPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  fInfo = new QLabel(page);
  QFont larger = fInfo->font();
  larger.setPointSize(larger.pointSize() + 3);
  fInfo->setFont(larger);
  fInfo->setWordWrap(true);
  layout->addWidget(fInfo);
  auto* grid = new QGridLayout;
  // Row r is the same criterion in fChecks, fIcons, fConds and fSpins and in TFilterVals: 0 votes,
  // 1 score, 2 personal rating.
  const struct {
    TVelkIcon icon;
    const char* hint;
  } rows[3] = {{viVotes, "Total Number of Votes"}, {viHeart, "Velk Score"}, {viStar, "Personal Rating"}};
  const int iconSize = ScaleToDpi(24);
  for (int r = 0; r < 3; ++r) {
    fChecks[r] = new QCheckBox(page);
    fIcons[r] = new QLabel(page);
    fIcons[r]->setPixmap(VelkIcon(rows[r].icon, iconSize, devicePixelRatioF()));
    fIcons[r]->setToolTip(QString::fromLatin1(rows[r].hint));
    fConds[r] = new QLabel(page);
    fSpins[r] = new QSpinBox(page);
    // Clicking the icon or the condition toggles the criterion.
    for (QLabel* l : {fIcons[r], fConds[r]}) l->installEventFilter(this);
    grid->addWidget(fChecks[r], r, 0);
    grid->addWidget(fIcons[r], r, 1);
    grid->addWidget(fConds[r], r, 2);
    grid->addWidget(fSpins[r], r, 3);
    // Toggling a criterion enables its threshold and schedules a new count.
    connect(fChecks[r], &QCheckBox::toggled, this, [this, r] { RefreshRow(r); });
    connect(fSpins[r], &QSpinBox::valueChanged, this, [this] { ConditionChanged(); });
  }
  // Votes go from 0 to a million, the score is a percentage from 0 to 100, and the personal rating
  // goes from -1 to 5.
  fSpins[0]->setRange(0, 1000000);
  fSpins[1]->setRange(0, 100);
  fSpins[1]->setSuffix(QStringLiteral("%"));
  fSpins[2]->setRange(-1, 5);
  grid->setColumnStretch(4, 1);
  layout->addLayout(grid);
  auto* line = new QFrame(page);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);
  auto* total = new QHBoxLayout;
  total->addWidget(new QLabel(QStringLiteral("Total selection"), page));
  fCount = new QLabel(QStringLiteral("0"), page);
  QFont bold = fCount->font();
  bold.setBold(true);
  fCount->setFont(bold);
  total->addWidget(fCount);
  total->addStretch();
  layout->addLayout(total);
  layout->addStretch();
  auto* buttons = new QHBoxLayout;
  fReset = new QPushButton(QStringLiteral("Reset"), page);
  fNext = new QPushButton(QStringLiteral("Next >"), page);
  fCancel1 = new QPushButton(QStringLiteral("Cancel"), page);
  buttons->addWidget(fReset);
  buttons->addStretch();
  buttons->addWidget(fNext);
  buttons->addWidget(fCancel1);
  layout->addLayout(buttons);
  // Clears every criterion and accepts at once, so the caller reads back an inactive filter.
  connect(fReset, &QPushButton::clicked, this, [this] {
    for (int r = 0; r < 3; ++r) {
      fSpins[r]->setValue(0);
      fChecks[r]->setChecked(false);
      RefreshRow(r);
    }
    accept();
  });
  // For a filter this button is captioned Apply and closes the dialog; the list page is used only
  // by the other operations.
  connect(fNext, &QPushButton::clicked, this, [this] {
    if (Operation == roFilter)
      accept();
    else
      Next();
  });
  connect(fCancel1, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmRateFilter::BuildListPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  fList = new QListWidget(page);
  fList->setViewMode(QListView::IconMode);
  fList->setIconSize(QSize(ScaleToDpi(kThumbSize), ScaleToDpi(kThumbSize)));
  // One cell per picture, its name under the thumbnail.
  fList->setGridSize(QSize(ScaleToDpi(kThumbSize + 20), ScaleToDpi(kThumbSize) + 2 * fontMetrics().height()));
  fList->setWordWrap(true);
  fList->setResizeMode(QListView::Adjust);
  fList->setMovement(QListView::Static);
  fList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fList->setContextMenuPolicy(Qt::CustomContextMenu);
  // The filter catches the Delete key on the list.
  fList->installEventFilter(this);
  connect(fList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    // Disabled when nothing is selected, so the menu still opens but removes nothing.
    QAction* remove = menu.addAction(QStringLiteral("Remove"), this, [this] { RemoveSelected(); });
    remove->setEnabled(!fList->selectedItems().isEmpty());
    menu.exec(fList->viewport()->mapToGlobal(at));
  });
  layout->addWidget(fList, 1);
  fLine = new QFrame(page);
  static_cast<QFrame*>(fLine)->setFrameShape(QFrame::HLine);
  layout->addWidget(fLine);
  auto* folder = new QHBoxLayout;
  fFolderLabel = new QLabel(QStringLiteral("Destination Folder:"), page);
  fFolder = new QLineEdit(page);
  fBrowse = new QToolButton(page);
  // The toolbar's folder icon is drawn for a dark background; this page is white.
  fBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  // The button's tooltip repeats the field's label.
  fBrowse->setToolTip(QStringLiteral("Destination Folder:"));
  folder->addWidget(fFolderLabel);
  folder->addWidget(fFolder, 1);
  folder->addWidget(fBrowse);
  folder->addSpacing(ScaleToDpi(12));
  layout->addLayout(folder);
  connect(fBrowse, &QToolButton::clicked, this, [this] { BrowseFolder(); });
  auto* buttons = new QHBoxLayout;
  fActionLabel = new QLabel(QStringLiteral("Action:"), page);
  fAction = new QComboBox(page);
  fAction->addItems({QStringLiteral("Copy"), QStringLiteral("Move")});
  fBack = new QPushButton(QStringLiteral("< Back"), page);
  fFinish = new QPushButton(QStringLiteral("Finish"), page);
  fCancel2 = new QPushButton(QStringLiteral("Cancel"), page);
  buttons->addWidget(fActionLabel);
  buttons->addWidget(fAction);
  buttons->addStretch();
  buttons->addWidget(fBack);
  buttons->addWidget(fFinish);
  buttons->addWidget(fCancel2);
  layout->addLayout(buttons);
  // Switching the action between Copy and Move changes the operation itself, the title and the
  // Finish caption.
  connect(fAction, &QComboBox::currentIndexChanged, this, [this](int index) {
    Operation = index == 1 ? roMove : roCopy;
    fCaption = OperationTitle(Operation);
    fFinish->setText(fAction->currentText());
    UpdateTitle();
  });
  connect(fBack, &QPushButton::clicked, this, [this] { ShowFilterPage(); });
  connect(fFinish, &QPushButton::clicked, this, [this] { Finish(); });
  connect(fCancel2, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmRateFilter::Execute() {
  // The filter page comes first so the title is built without an image count.
  ShowFilterPage();
  // While fRefreshing is set, RefreshRow neither moves the focus nor starts the count timer. A
  // filter keeps its criteria from the last run or from SetFilterVals; every other operation
  // starts with all criteria cleared.
  fRefreshing = true;
  if (Operation != roFilter) {
    for (int r = 0; r < 3; ++r) {
      fSpins[r]->setValue(0);
      fChecks[r]->setChecked(false);
    }
  }
  for (int r = 0; r < 3; ++r) RefreshRow(r);
  fRefreshing = false;
  const bool destination = Operation == roCopy || Operation == roMove;
  if (destination) {
    // Signals are blocked so that the index handler does not run; the caption and title it would
    // set are set explicitly below.
    fAction->blockSignals(true);
    fAction->setCurrentIndex(Operation == roMove ? 1 : 0);
    fAction->blockSignals(false);
  }
  fFinish->setText(FinishCaption(Operation));
  // The folder and action controls, and the line above them, show only for copy and move.
  for (QWidget* w : {static_cast<QWidget*>(fFolderLabel), static_cast<QWidget*>(fFolder),
                     static_cast<QWidget*>(fBrowse), static_cast<QWidget*>(fActionLabel),
                     static_cast<QWidget*>(fAction), fLine})
    w->setVisible(destination);
  fCaption = OperationTitle(Operation);
  UpdateTitle();
  const QString condition = ConditionText(Condition);
  for (QLabel* l : fConds) l->setText(condition);
  // Widened to the condition text plus 20 scaled pixels; the grid column gives the other two rows
  // the same width.
  fConds[0]->setMinimumWidth(fConds[0]->fontMetrics().horizontalAdvance(condition) + ScaleToDpi(20));
  // Counted at once on opening, without the timer's wait.
  Count();
  if (Operation == roFilter) {
    fNext->setText(QStringLiteral("Apply"));
    // Reset is offered only while a filter is active.
    fReset->setVisible(FilterActive());
  } else {
    fNext->setText(QStringLiteral("Next >"));
    fReset->setVisible(false);
  }
  fNext->setDefault(true);
  if (fMainWindow) move(fMainWindow->geometry().center() - rect().center());
  const bool ok = exec() == QDialog::Accepted;
  // A count still pending when the dialog closes is dropped.
  fCountTimer->stop();
  return ok;
}

bool TfrmRateFilter::FilterActive() const {
  return fChecks[0]->isChecked() || fChecks[1]->isChecked() || fChecks[2]->isChecked();
}

// Condition is not set here. Changing the check boxes emits toggled and so runs RefreshRow, which
// focuses the threshold and starts a count unless fRefreshing is set.
void TfrmRateFilter::SetFilterVals(const TFilterVals& f) {
  fSpins[0]->setValue(f.iVotes);
  fChecks[0]->setChecked(f.bVotes);
  fSpins[1]->setValue(f.iHeart);
  fChecks[1]->setChecked(f.bHeart);
  fSpins[2]->setValue(f.iStar);
  fChecks[2]->setChecked(f.bStar);
}

void TfrmRateFilter::GetFilterVals(TFilterVals& f) const {
  f.Condition = Condition;
  f.bVotes = fChecks[0]->isChecked();
  f.bHeart = fChecks[1]->isChecked();
  f.bStar = fChecks[2]->isChecked();
  f.iVotes = fSpins[0]->value();
  f.iHeart = fSpins[1]->value();
  f.iStar = fSpins[2]->value();
}

void TfrmRateFilter::SetInfo(const QString& text) { fInfo->setText(text); }

void TfrmRateFilter::SetFolder(const QString& folder) { fFolder->setText(folder); }

// A criterion that is off gets a grey condition and a disabled threshold; the focus moves only
// when the user turns one on.
void TfrmRateFilter::RefreshRow(int row) {
  const bool on = fChecks[row]->isChecked();
  fSpins[row]->setEnabled(on);
  fConds[row]->setStyleSheet(on ? QString() : QStringLiteral("color: grey;"));
  if (on && !fRefreshing) fSpins[row]->setFocus();
  ConditionChanged();
}

void TfrmRateFilter::ConditionChanged() {
  // Changes made while the dialog resets itself do not schedule a count.
  if (!fRefreshing) fCountTimer->start();
}

void TfrmRateFilter::Count() {
  fCountTimer->stop();
  // With no criterion on, a filter matches the whole list, so its count is the list's size; the
  // other operations select nothing, so they show 0.
  if (!FilterActive()) {
    fCount->setText(Operation == roFilter ? QString::number(fFiles->Count()) : QStringLiteral("0"));
    return;
  }
  TFilterVals f;
  GetFilterVals(f);
  fCount->setText(QString::number(CountSelected(*fFiles, f)));
}

void TfrmRateFilter::Next() {
  // At least one criterion must be on before anything is listed.
  if (!FilterActive()) {
    fUi.MessageBox(QStringLiteral("Please select at least one criteria."), ApplicationTitle(), TMsgIcon::Warning);
    return;
  }
  fCountTimer->stop();
  SetScreenCursor(TScreenCursor::HourGlass);
  // The previous thumbnail task is stopped before the list it fills is cleared.
  fThumbnails.StopRunning();
  fList->clear();
  TFilterVals f;
  GetFilterVals(f);
  QStringList entries = SelectedPictures(*fFiles, f);
  // Side JPEGs are offered only when a raw file and its JPEG count as one item.
  if (fFiles->Settings().TreatRawAndJpgAsSingleItem) {
    const QStringList twins = SideJpegsOf(*fFiles, entries);
    if (!twins.isEmpty()) {
      // The normal cursor is back before the question is asked.
      SetScreenCursor(TScreenCursor::Default);
      // For a clean, Yes sends more files to the trash.
      const TMsgResult keep = Operation == roClean ? TMsgResult::No : TMsgResult::Yes;
      // The default button follows the comment above: No for a clean, Yes otherwise.
      if (fUi.MessageBox(QStringLiteral("Side JPEGs found. Do you want to include them?"), ApplicationTitle(),
                         TMsgIcon::Question, TMsgButtons::YesNo, keep) == TMsgResult::Yes)
        entries += twins;
    }
  }
  // Each cell holds its thumbnail's place until the thumbnail comes.
  QPixmap blank(fList->iconSize());
  // A transparent icon of the full icon size, so every cell has its final size before any
  // thumbnail arrives.
  blank.fill(Qt::transparent);
  for (const QString& entry : entries) {
    auto* item = new QListWidgetItem(QIcon(blank), ExtractFileName(entry), fList);
    // The full path is kept in UserRole; the cell shows only the file name, and Entries and the
    // thumbnail delivery match by this path.
    item->setData(Qt::UserRole, entry);
    item->setToolTip(entry);
  }
  // Makes the first cell current without selecting it.
  if (fList->count() > 0) fList->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  SetScreenCursor(TScreenCursor::Default);
  // With nothing found the dialog goes back to the criteria page and no thumbnail task starts.
  if (entries.isEmpty()) {
    ShowFilterPage();
    fUi.MessageBox(QStringLiteral("The selected conditions didn't produce any results."), ApplicationTitle(),
                   TMsgIcon::Warning);
    return;
  }
  fPages->setCurrentIndex(1);
  fFinish->setDefault(true);
  UpdateTitle();
  LoadThumbnails();
}

void TfrmRateFilter::LoadThumbnails() {
  // Each entry's thumbnail comes from the desktop's cache, made there when missing; the
  // dialog stays usable meanwhile.
  const QStringList entries = Entries();
  // The same scaled size as the list's icons.
  const int size = ScaleToDpi(kThumbSize);
  // The entries are copied into the task, so removals made later do not change what it loads.
  fThumbnails.Start([this, entries, size](const TTaskContext& task) {
    for (const QString& file : entries) {
      // A stop request is checked before each file, so StopRunning or Cancel ends the loop between
      // files.
      if (task.StopRequested()) return;
      QImage thumb;
      // Asks the cache for 256-pixel thumbnails when the cell is larger than 128 (a size of 150
      // asks for 256, 100 for 128). A missing or null thumbnail leaves the blank icon.
      if (!GetThumbFromCache(thumb, file, size > 128 ? 256 : 128, 0) || thumb.isNull()) continue;
      // Centred in a square cell-sized picture, so that the cell keeps its layout.
      const QImage scaled = thumb.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      QImage cell(size, size, QImage::Format_ARGB32_Premultiplied);
      cell.fill(Qt::transparent);
      // Centres the scaled picture: 150×100 in a 150 cell is drawn at (0, 25).
      QPainter(&cell).drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
      // The icon is set by matching paths, so an entry removed meanwhile is simply not found, and
      // every cell with that path gets the thumbnail.
      task.Deliver([this, file, cell] {
        for (int i = 0; i < fList->count(); ++i)
          if (fList->item(i)->data(Qt::UserRole).toString() == file) fList->item(i)->setIcon(QPixmap::fromImage(cell));
      });
    }
  });
}

// The list's current entries, in display order, after any removals.
QStringList TfrmRateFilter::Entries() const {
  QStringList out;
  for (int i = 0; i < fList->count(); ++i) out << fList->item(i)->data(Qt::UserRole).toString();
  return out;
}

void TfrmRateFilter::RemoveSelected() {
  // Deleting an item takes it out of the list; the title's count is then updated.
  for (QListWidgetItem* item : fList->selectedItems()) delete item;
  UpdateTitle();
}

void TfrmRateFilter::Finish() {
  const QStringList entries = Entries();
  // With every entry removed, the user is sent back to the criteria page.
  if (entries.isEmpty()) {
    fUi.MessageBox(QStringLiteral("No images to process. Click OK to go back."), ApplicationTitle(), TMsgIcon::Warning);
    ShowFilterPage();
    return;
  }
  if (Operation == roCopy || Operation == roMove || Operation == roClean) {
    // Only one file operation runs at a time; the dialog stays on the list page so the user can
    // try again.
    if (fWriter.FileOperationRunning()) {
      fUi.MessageBox(QStringLiteral("Pictures are still being copied, moved or deleted. Please wait until that has "
                                    "ended."),
                     ApplicationTitle(), TMsgIcon::Warning);
      return;
    }
    // Answering No to the clean keeps the dialog open on the list.
    if (Operation == roClean && !ConfirmClean(entries)) return;
    const TFileOperationKind kind = Operation == roCopy   ? TFileOperationKind::Copy
                                    : Operation == roMove ? TFileOperationKind::Move
                                                          : TFileOperationKind::Clean;
    // The folder is read again once the files have gone, whatever the outcome; the report
    // follows.
    std::function<void(const TPictureWriteResult&)> afterwards;
    // A copy leaves the folder's files in place, so only a move or a clean reloads the folder.
    if (kind != TFileOperationKind::Copy)
      afterwards = [this](const TPictureWriteResult&) {
        if (OnReloadFolder) OnReloadFolder();
      };
    // A clean has no destination; copy and move get the folder text as typed.
    fWriter.StartFileOperation(kind, entries, Operation == roClean ? QString() : fFolder->text(), std::move(afterwards));
  } else if (Operation == roUpload) {
    // An upload only marks the entries in the file list.
    MarkForUpload(*fFiles, entries);
  }
  // The dialog accepts first; then the thumbnail task stops and the list is emptied for the next
  // run.
  accept();
  fThumbnails.StopRunning();
  fList->clear();
}

bool TfrmRateFilter::ConfirmClean(const QStringList& entries) {
  bool sidecars = false;
  // One entry with sidecar files is enough to mention them in the question.
  for (const QString& entry : entries) sidecars = sidecars || !SidecarsOf(entry).isEmpty();
  QString question = entries.size() == 1
                         ? QStringLiteral("Move \"%1\" to the trash?").arg(ExtractFileName(entries.first()))
                         : QStringLiteral("Move these %1 images to the trash?").arg(entries.size());
  if (sidecars)
    question += entries.size() == 1 ? QStringLiteral(" Its sidecar files go with it.")
                                    : QStringLiteral(" Their sidecar files go with them.");
  // No keeps the pictures: it is what Enter, Space and Escape give.
  return fUi.MessageBox(question, ApplicationTitle(), TMsgIcon::Question, TMsgButtons::YesNo, TMsgResult::No) ==
         TMsgResult::Yes;
}

// Going back makes Next the default button again.
void TfrmRateFilter::ShowFilterPage() {
  fPages->setCurrentIndex(0);
  fNext->setDefault(true);
  UpdateTitle();
}

bool TfrmRateFilter::OnListPage() const { return fPages->currentIndex() == 1; }

// On the list page the title carries the count, as in "Copy to folder (12 images)".
void TfrmRateFilter::UpdateTitle() {
  QString title = fCaption;
  if (OnListPage()) title += QStringLiteral(" (%1 images)").arg(fList->count());
  setWindowTitle(title);
}

void TfrmRateFilter::BrowseFolder() {
  // From the folder typed, or its nearest parent that exists.
  QString start = fFolder->text();
  while (start.size() >= 3 && !QFileInfo(start).isDir()) start = QFileInfo(start).path();
  // A start shorter than three characters is dropped and the folder dialog picks its own. A typed
  // "C:/Photos/new" that does not exist starts at "C:/Photos".
  if (start.size() < 3) start.clear();
  const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Destination Folder:"), start);
  // A cancelled dialog returns an empty string and keeps the typed folder.
  if (!chosen.isEmpty()) fFolder->setText(QDir::toNativeSeparators(chosen));
}

bool TfrmRateFilter::eventFilter(QObject* watched, QEvent* event) {
  // Delete on the list removes the selected entries and is consumed.
  if (watched == fList && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    RemoveSelected();
    return true;
  }
  for (int r = 0; r < 3; ++r) {
    // A left-button release on a row's icon or condition toggles that row's check box, as the
    // comment at construction intends.
    if ((watched == fIcons[r] || watched == fConds[r]) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      fChecks[r]->toggle();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
