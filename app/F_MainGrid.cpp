// The main window's overview of the pictures: the grid that G shows in place of the
// picture, with the commands its keys call (the table of keys says which key does what),
// and the filmstrip along the bottom of the picture view.

#include "app/F_Main.h"

#include "app/panels/F_Ratings.h"

#include "Common/U_Desktop.h"
#include "Common/U_UserInterface.h"
#include "app/U_ActionTable.h"
#include "app/U_ImageView.h"
#include "app/U_PictureGrid.h"
#include "session/U_RatingClient.h"
#include "session/U_BackgroundFileOperation.h"
#include "session/U_FileOperations.h"
#include "collection/U_PictureListModel.h"
#include "collection/U_RateSelection.h"
#include "collection/U_VelkFileList.h"
#include "loading/U_ThumbnailService.h"
#include "session/U_PictureWriter.h"
#include "session/U_MarksHistory.h"
#include "session/U_RatingCommands.h"
#include "session/U_Session.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <algorithm>

namespace {

constexpr int kCellSizes[] = {96, 128, 160, 200, 256, 320};
constexpr int kFilmstripCell = 88;

}  // namespace

int GridCellSizeStep(int size, int steps) {
  const int count = int(std::size(kCellSizes));
  // The nearest step to a size from the settings, then as many steps on as asked.
  int at = 0;
  for (int i = 1; i < count; ++i)
    if (std::abs(kCellSizes[i] - size) < std::abs(kCellSizes[at] - size)) at = i;
  return kCellSizes[std::clamp(at + steps, 0, count - 1)];
}

void TfrmMain::BuildGrid() {
  // The menu's entries only: the views, their model and the thumbnails are made when
  // first shown, so that a start without them spends nothing on them (the first picture's
  // decode shares the cores with the start).
  fToolbarMenu->addSeparator();
  // The entry names the key that opens the grid now, rebound or not, and does what it does.
  QAction* grid = fKeys->Action(QStringLiteral("OverviewGrid"));
  const QList<QKeySequence> keys = fKeys->KeysIn(grid, TKeyPlace::View);
  QString text = QStringLiteral("Overview grid");
  if (!keys.isEmpty()) text += QLatin1Char('\t') + keys.first().toString(QKeySequence::NativeText);
  fToolbarMenu->addAction(text, grid, &QAction::trigger);
  fFilmstripAction = fToolbarMenu->addAction(QStringLiteral("Show filmstrip"));
  fFilmstripAction->setCheckable(true);
  connect(fFilmstripAction, &QAction::toggled, this, [this](bool on) { ShowFilmstrip(on); });
  fGridNamesAction = fToolbarMenu->addAction(QStringLiteral("File names in the grid"));
  fGridNamesAction->setCheckable(true);
  fGridNamesAction->setChecked(fSession.Settings().GridFileNames);
  connect(fGridNamesAction, &QAction::toggled, this, [this](bool on) {
    fSession.Settings().GridFileNames = on;
    if (fGrid) fGrid->SetFileNames(on);
  });
}

void TfrmMain::EnsureGrid() {
  if (fGrid) return;
  fThumbnails = &fSession.Thumbnails();
  fPictureModel = new TPictureListModel(
      *FFiles, *fThumbnails, [this] { return fSession.Rating().Active(); }, this);

  fGrid = new TPictureGrid(TPictureGrid::gsGrid, imView);
  fGrid->SetPictureModel(fPictureModel);
  fGrid->hide();
  fGrid->SetFileNames(fSession.Settings().GridFileNames);
  fGrid->SetCellSize(ScaleToDpi(fSession.Settings().GridCellSize));
  // The counter and the title tell where the grid's cursor is, as they tell the picture shown.
  connect(fGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) { ShowGridCursor(index.row()); });
  connect(fGrid, &QAbstractItemView::doubleClicked, this, [this] { ShowGrid(false); });
  connect(fGrid, &TPictureGrid::CellSizeStep, this, [this](int steps) {
    SetGridCellSize(GridCellSizeStep(fSession.Settings().GridCellSize, steps));
  });

  fFilmstrip = new TPictureGrid(TPictureGrid::gsFilmstrip, imView);
  fFilmstrip->SetPictureModel(fPictureModel);
  fFilmstrip->SetCellSize(ScaleToDpi(kFilmstripCell));
  fFilmstrip->hide();
  connect(fFilmstrip, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (!FFiles->Uploading() && index.row() != FFiles->CurrentIndex()) FFiles->SelectIndex(index.row());
  });
  // A new order (sort, filter, reload) puts the filmstrip back at the current picture.
  connect(fPictureModel, &QAbstractItemModel::modelReset, this, [this] { FollowCurrent(); });
}

void TfrmMain::LayoutGrid() {
  if (!fGrid) return;
  // Over the picture view, between the toolbars where they float over it.
  QRect area = imView->rect();
  const bool floatingBars = pnlTop->parentWidget() == imView && ToolbarsVisible();
  if (floatingBars) area.adjust(0, pnlTop->height(), 0, -pnlBottom->height());
  fGrid->setGeometry(area);
  const int strip = ScaleToDpi(kFilmstripCell) + fFilmstrip->horizontalScrollBar()->sizeHint().height();
  fFilmstrip->setGeometry(area.left(), area.bottom() - strip + 1, area.width(), strip);
  fGrid->raise();
  fFilmstrip->raise();
  if (floatingBars) {
    pnlTop->raise();
    pnlBottom->raise();
  }
}

bool TfrmMain::GridShown() const { return fGrid && fGrid->isVisible(); }

void TfrmMain::ShowGrid(bool show) {
  if (show == GridShown()) return;
  if (show) {
    if (FFiles->Uploading()) return;
    EnsureGrid();
    fFilmstrip->hide();
    LayoutGrid();
    fGrid->show();
    fGrid->SelectRow(FFiles->CurrentIndex());
    fGrid->scrollTo(fGrid->currentIndex(), QAbstractItemView::PositionAtCenter);
    fGrid->setFocus();
    ShowGridCursor(fGrid->currentIndex().row());
    return;
  }
  const int row = fGrid->currentIndex().row();
  fGrid->hide();
  fFilmstrip->setVisible(fSession.Settings().ShowFilmstrip);
  imView->setFocus();
  if (row >= 0 && row != FFiles->CurrentIndex()) FFiles->SelectIndex(row);
  FollowCurrent();
}

void TfrmMain::ShowGridCursor(int row) {
  if (!GridShown()) return;
  const TVelkFileItem* item = FFiles->DisplayItem(row);
  if (!item) return;
  UpdateMainCaption(item->FileTitle());
  lbCount->setText(QStringLiteral("%1 of %2").arg(row + 1).arg(FFiles->DisplayCount()));
  lbCount->adjustSize();
  lbCount->move((pnlTop->width() - lbCount->width()) / 2, (pnlTop->height() - lbCount->height()) / 2);
}

void TfrmMain::FollowCurrent() {
  if (!fFilmstrip) return;
  const int current = FFiles->CurrentIndex();
  if (fFilmstrip->isVisible() && fFilmstrip->currentIndex().row() != current) fFilmstrip->SelectRow(current);
}

void TfrmMain::ShowFilmstrip(bool show) {
  fSession.Settings().ShowFilmstrip = show;
  if (fFilmstripAction->isChecked() != show) fFilmstripAction->setChecked(show);
  if (!show && !fFilmstrip) return;
  EnsureGrid();
  if (GridShown()) return;
  LayoutGrid();
  fFilmstrip->setVisible(show);
  if (show && fRatings) fRatings->KeepClearOf(fFilmstrip);
  FollowCurrent();
}

void TfrmMain::SetGridCellSize(int size) {
  fSession.Settings().GridCellSize = size;
  if (fGrid) fGrid->SetCellSize(ScaleToDpi(size));
}

QList<int> TfrmMain::GridSelectionRows() const {
  QList<int> rows;
  for (const QModelIndex& index : fGrid->selectionModel()->selectedIndexes()) rows << index.row();
  if (rows.isEmpty() && fGrid->currentIndex().isValid()) rows << fGrid->currentIndex().row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

QList<TVelkFileItem*> TfrmMain::GridSelection() const {
  QList<TVelkFileItem*> items;
  for (int row : GridSelectionRows())
    if (TVelkFileItem* item = fPictureModel->Item(row)) items << item;
  return items;
}

void TfrmMain::RateGridSelection(int value, bool step) {
  if (FFiles->Uploading() || RefuseWhileFilesMove()) return;
  // The items are taken first: a rating notifies the views, which may re-read the order.
  const QList<TVelkFileItem*> items = GridSelection();
  bool rated = false;
  TRatingCommands& rate = *fRatingCommands;
  const TMarksHistory::TBatch oneStep(fSession.MarksHistory());  // one Ctrl+Z undoes the selection
  for (TVelkFileItem* item : items) {
    // The commands of the picture view, file writes and votes included; a failure has
    // been told to the user and ends the batch.
    const bool ok = step ? (value > 0 ? rate.RateUp(*item) : rate.RateDown(*item))
                         : rate.OverrideRating(*item, TPictureMarks::Stars(value));
    if (!ok) {
      // The cells were painted while the failure was told, with the rating the write
      // meant to store; the item has its old one back.
      fGrid->viewport()->update();
      break;
    }
    rated = true;
  }
  if (rated) ShowOverlay(value, !step);
}

void TfrmMain::DeleteGridSelection() {
  if (FFiles->Uploading() || RefuseWhileFilesMove()) return;
  const QList<TVelkFileItem*> items = GridSelection();
  if (items.isEmpty()) return;
  QStringList files;
  for (const TVelkFileItem* item : items) files << item->Filename();
  // A RAW file shown with its JPEG is one photo: both go.
  const QStringList twins = fSession.Settings().TreatRawAndJpgAsSingleItem ? SideJpegsOf(*FFiles, files) : QStringList();
  QStringList names;
  for (const TVelkFileItem* item : items) names << item->FileTitle();
  if (!AskMoveToTrash(names, !twins.isEmpty())) return;
  const int first = GridSelectionRows().value(0, -1);
  const QStringList gone = files + twins;
  // In the background; the writer has every copy of the files dropped, and the folder is
  // read again once they have gone. Only what went otherwise than asked is reported.
  fWriter->StartFileOperation(
      TFileOperationKind::Clean, gone, QString(),
      [this, first](const TPictureWriteResult&) {
        ReloadFolder();
        // The cell that took the place of the first one deleted.
        if (fGrid && fPictureModel) fGrid->SelectRow(std::min(first, fPictureModel->rowCount() - 1));
      },
      true);
}
