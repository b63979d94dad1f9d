#pragma once
// A small black, translucent tool window that floats over the main window and never takes
// the keyboard focus, so that paging and rating keys keep going to the main window while it
// is in front. The ratings and EXIF panels are built on it.
//
// Dragging the background moves it; two presses within the double-click time switch between
// the tool-window frame and no frame (then a 1-pixel border), keeping the client area's size
// and place on the screen. Once a move or resize ends, the main window is made active again.

#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>

class QTimer;

class TFloatingPanel : public QWidget {
  Q_OBJECT
 public:
  // owner: the main window, which the panel floats over and which gets the keys back.
  TFloatingPanel(QWidget* owner, const QString& caption);

  bool Framed() const { return fFramed; }
  // Changes the frame keeping the client area's size and screen position.
  void SetFramed(bool framed);
  // Shows the panel without activating it.
  void ShowWithoutActivating();

 signals:
  void FrameChanged(bool framed);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Presses on the children named here move the panel as presses on its background do.
  void DragBy(QWidget* child);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static Qt::WindowFlags Flags(bool framed);
  void Press(QMouseEvent* event);
  void ActivateOwner();

  QWidget* const fOwner;
  bool fFramed = true;
  QElapsedTimer fLastPress;  // invalid: no press that may start a double press
  bool fDragging = false;
  QPoint fDragOffset;        // the press position from the client area's top left
  QTimer* fMoveEnd;          // a move or resize is over once the panel rests
};
