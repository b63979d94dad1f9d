#include "app/U_WindowPlace.h"

#include "Common/U_ScreenPlace.h"

#include <QEvent>

void KeepWindowOnScreen(QWidget* window, const QRect& area) {
  if (!window) return;
  const QRect frame = window->frameGeometry();
  const QRect target = area.isNull() ? ScreenAreaOf(frame) : area;
  const QRect fitted = ClampRectInto(frame, target);
  if (fitted.size() != frame.size()) window->resize(window->size() - (frame.size() - fitted.size()));
  // A window's position is its frame's.
  if (fitted.topLeft() != frame.topLeft()) window->move(fitted.topLeft());
}

TPanelFollower::TPanelFollower(QWidget* mainWindow) : QObject(mainWindow), fMainWindow(mainWindow) {
  if (mainWindow->isVisible()) fLast = mainWindow->frameGeometry();
  mainWindow->installEventFilter(this);
}

void TPanelFollower::Follow(QWidget* panel) { fPanels << panel; }

bool TPanelFollower::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fMainWindow && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
    MainWindowMoved();
  return QObject::eventFilter(watched, event);
}

void TPanelFollower::MainWindowMoved() {
  const QRect now = fMainWindow->frameGeometry();
  const QRect before = fLast;
  fLast = now;
  if (!fMainWindow->isVisible() || before.isNull() || before == now) return;
  const QRect area = ScreenAreaOf(now);
  for (QWidget* panel : fPanels) {
    if (!panel || !panel->isVisible()) continue;
    const QRect frame = panel->frameGeometry();
    // Measured from the edge of the old window that the panel's middle is nearer to.
    const QPoint middle = frame.center();
    const int x = middle.x() > before.center().x() ? now.right() - (before.right() - frame.left())
                                                   : now.left() + (frame.left() - before.left());
    const int y = middle.y() > before.center().y() ? now.bottom() - (before.bottom() - frame.top())
                                                   : now.top() + (frame.top() - before.top());
    panel->move(x, y);
    KeepWindowOnScreen(panel, area);
  }
}
