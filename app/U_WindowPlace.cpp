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
  mainWindow->installEventFilter(this);
}

void TPanelFollower::Follow(QWidget* panel) {
  TFollowed followed;
  followed.Panel = panel;
  if (panel->isVisible()) Anchor(followed);
  fPanels << followed;
  panel->installEventFilter(this);
}

bool TPanelFollower::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == fMainWindow) {
    if (type == QEvent::Move || type == QEvent::Resize) MainWindowMoved();
  } else if (!fMoving && (type == QEvent::Move || type == QEvent::Show)) {
    // Placed by the user or by its window: the new distance holds from now on.
    for (TFollowed& followed : fPanels)
      if (followed.Panel == watched) Anchor(followed);
  }
  return QObject::eventFilter(watched, event);
}

void TPanelFollower::Anchor(TFollowed& followed) {
  const QRect main = fMainWindow->geometry();
  // Client areas on both sides: a frame's size is known late, and differs while maximised.
  const QRect client = followed.Panel->geometry();
  followed.Right = client.center().x() > main.center().x();
  followed.Bottom = client.center().y() > main.center().y();
  followed.Offset = client.topLeft() - QPoint(followed.Right ? main.right() : main.left(),
                                             followed.Bottom ? main.bottom() : main.top());
  followed.Anchored = true;
}

void TPanelFollower::MainWindowMoved() {
  if (!fMainWindow->isVisible()) return;
  // The client area: its frame changes (none when maximised) while the picture stays.
  const QRect main = fMainWindow->geometry();
  const QRect area = ScreenAreaOf(fMainWindow->frameGeometry());
  fMoving = true;
  for (const TFollowed& followed : fPanels) {
    QWidget* panel = followed.Panel;
    if (!panel || !panel->isVisible() || !followed.Anchored) continue;
    const QPoint corner(followed.Right ? main.right() : main.left(), followed.Bottom ? main.bottom() : main.top());
    panel->move(panel->pos() + (corner + followed.Offset - panel->geometry().topLeft()));
    KeepWindowOnScreen(panel, area);
  }
  fMoving = false;
}
