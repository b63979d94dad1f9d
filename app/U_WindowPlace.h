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

// The panels keep their place relative to the main window's nearer edges: a move takes
// them along, a larger or smaller window keeps them at the same distance from its corner.
// Each stays wholly on the main window's screen.
class TPanelFollower : public QObject {
  Q_OBJECT
 public:
  explicit TPanelFollower(QWidget* mainWindow);
  void Follow(QWidget* panel);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MainWindowMoved();

  QWidget* const fMainWindow;
  QList<QPointer<QWidget>> fPanels;
  QRect fLast;  // the main window's frame at the last move or resize
};
