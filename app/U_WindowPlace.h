#pragma once
// Keeping the program's windows on the screen: a top-level window moved (and shrunk where
// it is larger) so that its frame lies wholly on a screen's usable area, and the floating
// panels that follow the main window when it moves or changes size.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

// window (a top-level widget) with its frame on area, or on the screen it is most on when
// area is null.
void KeepWindowOnScreen(QWidget* window, const QRect& area = {});

// The panels keep their place relative to the main window's nearer corner: a move takes
// them along, a larger or smaller window keeps them at the same distance from that corner.
// Each stays wholly on the main window's screen. The distance is the one the panel had when
// it was last placed (by the user or its window), so that the steps of a maximise or of a
// window manager's answer never add up to a drift.
class TPanelFollower : public QObject {
  Q_OBJECT
 public:
  explicit TPanelFollower(QWidget* mainWindow);
  void Follow(QWidget* panel);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TFollowed {
    QPointer<QWidget> Panel;
    bool Right = false, Bottom = false;  // the corner it keeps its distance from
    QPoint Offset;                       // its client area's top left from that corner
    bool Anchored = false;
  };
  void Anchor(TFollowed& followed);
  void MainWindowMoved();

  QWidget* const fMainWindow;
  QList<TFollowed> fPanels;
  bool fMoving = false;  // the panels' moves are ours
};
