#include "app/U_PictureGrid.h"

#include "app/U_PictureDelegate.h"
#include "collection/U_PictureListModel.h"
#include "loading/U_ThumbnailService.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

TPictureGrid::TPictureGrid(TShape shape, QWidget* parent)
    : QListView(parent), fShape(shape), fDelegate(new TPictureDelegate(this)), fRequestTimer(new QTimer(this)) {
  setItemDelegate(fDelegate);
  setViewMode(QListView::ListMode);
  setFlow(QListView::LeftToRight);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setLayoutMode(QListView::SinglePass);
  setSpacing(0);
  setResizeMode(QListView::Adjust);
  setSelectionRectVisible(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  setTextElideMode(Qt::ElideNone);
  setAutoFillBackground(true);
  QPalette dark = palette();
  dark.setColor(QPalette::Base, QColor(18, 18, 18));
  dark.setColor(QPalette::Window, QColor(18, 18, 18));
  setPalette(dark);
  if (shape == gsGrid) {
    setWrapping(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  } else {
    setWrapping(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The picture view keeps the keyboard; a click in the strip chooses a picture.
    setFocusPolicy(Qt::NoFocus);
  }
  fRequestTimer->setSingleShot(true);
  fRequestTimer->setInterval(0);
  connect(fRequestTimer, &QTimer::timeout, this, &TPictureGrid::RequestThumbnails);
}

void TPictureGrid::SetPictureModel(TPictureListModel* model) {
  fModel = model;
  setModel(model);
  // A new order is asked for at once, laid out first: the thumbnails start while the
  // first paint is still to come.
  connect(model, &QAbstractItemModel::modelReset, this, &TPictureGrid::RequestThumbnails);
  // Arrivals ask again: a picture made for an earlier cell size is then made anew.
  connect(model, &QAbstractItemModel::dataChanged, this, &TPictureGrid::ScheduleRequest);
}

int TPictureGrid::CellSize() const { return fSide; }

void TPictureGrid::SetFileNames(bool on) {
  if (fShape != gsGrid || on == fFileNames) return;
  fFileNames = on;
  FitCells();
  doItemsLayout();
  if (currentIndex().isValid()) scrollTo(currentIndex());
}

void TPictureGrid::FitCells() {
  QSize cell(fSide, fSide);
  if (fShape == gsGrid) {
    // As many columns as cells of the side asked for fit in the width the list lays its
    // cells out in (it keeps room for a scroll bar that may come), and the cells share
    // that width: nothing but the scroll bar's room is left over at the right.
    const int room = maximumViewportSize().width() -
                     style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const int columns = std::max(1, room / std::max(1, fSide));
    cell.setWidth(std::max(fSide, room / columns));
    const int names = fFileNames ? QFontMetrics(font()).height() + 4 : 0;
    fDelegate->SetNameHeight(names);
    cell.setHeight(fSide + names);
  }
  fDelegate->SetCellSize(cell);
}

void TPictureGrid::SetCellSize(int pixels) {
  fSide = pixels;
  FitCells();
  if (fShape == gsGrid && fModel)
    fModel->Thumbnails().SetThumbSize(qRound(TPictureDelegate::PictureBox(QSize(pixels, pixels)) * devicePixelRatioF()));
  // Uniform sizes are measured once; a new size is measured again.
  doItemsLayout();
  if (currentIndex().isValid()) scrollTo(currentIndex());
  ScheduleRequest();
}

std::pair<int, int> TPictureGrid::VisibleRows() const {
  if (!fModel || fModel->rowCount() == 0) return {-1, -1};
  const QRect area = viewport()->rect();
  QModelIndex first = indexAt(QPoint(1, 1));
  if (!first.isValid()) first = indexAt(QPoint(area.width() / 2, area.height() / 2));
  if (!first.isValid()) return {-1, -1};
  // Cells follow each other in reading order: the visible ones are one run.
  const int count = fModel->rowCount();
  int last = first.row();
  while (last + 1 < count && visualRect(fModel->index(last + 1)).intersects(area)) ++last;
  return {first.row(), last};
}

void TPictureGrid::RequestThumbnails() {
  fRequestTimer->stop();
  if (!fModel || !isVisible()) return;
  executeDelayedItemsLayout();
  const auto [first, last] = VisibleRows();
  if (first < 0) return;
  QStringList paths;
  for (int row : WantedRows(first, last, fModel->rowCount(), fDirection))
    paths << fModel->index(row).data(TPictureListModel::PathRole).toString();
  fModel->Thumbnails().Want(paths);
}

void TPictureGrid::ScheduleRequest() {
  if (isVisible() && !fRequestTimer->isActive()) fRequestTimer->start();
}

void TPictureGrid::SelectRow(int row) {
  if (!fModel || row < 0 || row >= fModel->rowCount()) return;
  const QModelIndex index = fModel->index(row);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index, fShape == gsFilmstrip ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

QModelIndex TPictureGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = currentIndex();
  const QModelIndex moved = QListView::moveCursor(action, modifiers);
  if (fShape != gsGrid || !fModel || !current.isValid() || (moved.isValid() && moved != current)) return moved;
  const int count = fModel->rowCount();
  const int top = visualRect(current).top();
  // A page beyond the end goes to the end; a row beyond it only from an earlier row.
  const QModelIndex last = fModel->index(count - 1);
  const QModelIndex first = fModel->index(0);
  if (action == MovePageDown || (action == MoveDown && visualRect(last).top() > top)) return last;
  if (action == MovePageUp || (action == MoveUp && visualRect(first).top() < top)) return first;
  return moved;
}

void TPictureGrid::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    fWheelRest += event->angleDelta().y();
    const int steps = fWheelRest / 120;
    fWheelRest -= steps * 120;
    if (steps != 0) emit CellSizeStep(steps);
  } else if (fShape == gsFilmstrip && event->angleDelta().x() == 0) {
    // A plain wheel moves the strip sideways.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - event->angleDelta().y());
  } else {
    QListView::wheelEvent(event);
  }
  // At the end of the list the wheel must not reach the picture view, where it pages.
  event->accept();
}

void TPictureGrid::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  const int delta = fShape == gsGrid ? dy : dx;
  if (delta != 0) fDirection = delta < 0 ? 1 : -1;  // content moving up: scrolling down
  ScheduleRequest();
}

void TPictureGrid::resizeEvent(QResizeEvent* event) {
  const QSize before = fDelegate->CellSize();
  FitCells();
  // Uniform sizes are measured once; cells widened or narrowed are measured again.
  if (fDelegate->CellSize() != before) doItemsLayout();
  QListView::resizeEvent(event);
  ScheduleRequest();
}

void TPictureGrid::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  ScheduleRequest();
}

// Clicks end here: the picture view below would take them for its own commands.
void TPictureGrid::mousePressEvent(QMouseEvent* event) {
  QListView::mousePressEvent(event);
  event->accept();
}

void TPictureGrid::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  event->accept();
}

void TPictureGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QListView::mouseDoubleClickEvent(event);
  event->accept();
}
