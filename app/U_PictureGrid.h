#pragma once
// A view over the picture list model, in one of two shapes: the overview grid (cells in
// rows, scrolled vertically, any selection) and the filmstrip (one row, scrolled
// sideways). It paints only the cells on screen, through TPictureDelegate, and asks the
// thumbnail service for those cells first, then for a screen ahead in the direction it
// was last scrolled.

#include <QListView>
#include <utility>

class QTimer;
class TPictureDelegate;
class TPictureListModel;

class TPictureGrid : public QListView {
  Q_OBJECT
 public:
  enum TShape { gsGrid, gsFilmstrip };
  TPictureGrid(TShape shape, QWidget* parent = nullptr);

  TShape Shape() const { return fShape; }
  void SetPictureModel(TPictureListModel* model);
  TPictureListModel* PictureModel() const { return fModel; }
  TPictureDelegate* Delegate() const { return fDelegate; }

  // The cell's side in pixels. The grid also has the thumbnails made for it. Its cells
  // are widened so that the columns fill the width.
  int CellSize() const;
  void SetCellSize(int pixels);
  // The file names under the cells (the grid only).
  bool FileNames() const { return fFileNames; }
  void SetFileNames(bool on);
  // The first and last row on screen; -1, -1 when none is.
  std::pair<int, int> VisibleRows() const;
  // Asks for the thumbnails of the cells on screen and a screen ahead, now.
  void RequestThumbnails();
  // Makes row the current cell, selected alone, and shows it.
  void SelectRow(int row);

 signals:
  // Ctrl+wheel: the cells should grow (steps > 0) or shrink.
  void CellSizeStep(int steps);

 protected:
  // In the grid, a page down with no cell a page below goes to the last cell, a move down
  // with none below too when the last lies on a later row; up and the first alike. The
  // edges stop nowhere short of the end.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void ScheduleRequest();
  // The cells' size from the side asked for, the width and the names.
  void FitCells();

  TShape fShape;
  TPictureListModel* fModel = nullptr;
  TPictureDelegate* fDelegate;
  QTimer* fRequestTimer;
  int fDirection = 1;
  int fWheelRest = 0;  // Ctrl+wheel angle not yet turned into a step
  int fSide = 160;     // the cell's side asked for
  bool fFileNames = false;
};
