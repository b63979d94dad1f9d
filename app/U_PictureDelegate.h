#pragma once
// Paints one cell of the grid or the filmstrip from what the picture list model tells:
// the thumbnail fitted into the cell, the file name under it (when asked), the personal
// rating as stars, a mark for a rejected picture, the heart score, a badge for a RAW file with its side JPEG, and a mark for a
// picture that cannot be decoded. Nothing is decoded or scaled twice while painting: the
// thumbnails come fitted to the cell.

#include <QColor>
#include <QPixmap>
#include <QStyledItemDelegate>

class TPictureDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TPictureDelegate(QObject* parent = nullptr);

  QSize CellSize() const { return fCell; }
  void SetCellSize(QSize size) { fCell = size; }
  // The strip under the picture that holds the file name; 0: no names.
  int NameHeight() const { return fNameHeight; }
  void SetNameHeight(int pixels) { fNameHeight = pixels; }
  // The square the thumbnail is fitted into, inside a cell of the given size.
  static int PictureBox(QSize cell);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The colours of the marks, for the tests that look for them.
  static QColor RejectedColor();
  static QColor CannotDecodeColor() { return QColor(200, 90, 0); }
  // The rejected picture's mark (a red disc with a white cross) on its own, size wide, for
  // the picture view to show the same mark as the cells.
  static QPixmap RejectedMark(int size, qreal ratio);

 private:
  QSize fCell{160, 160};
  int fNameHeight = 0;
};
