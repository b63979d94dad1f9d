// The main window's place and state between runs and around full screen: the window
// reads and sets the settings' members, the session writes them with the others.

#include "app/F_Main.h"

#include "Common/U_AppSettings.h"
#include "Common/U_ScreenPlace.h"
#include "session/U_Session.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

void TfrmMain::ShowAsLastTime() {
  const TAppSettings& s = fSession.Settings();
  // The normal place first: it is where leaving the maximised or full-screen state goes.
  if (s.WindowWidth > 0 && s.WindowHeight > 0) {
    setGeometry(KeepOnScreen(QRect(s.WindowLeft, s.WindowTop, s.WindowWidth, s.WindowHeight)));
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // A first start: un-maximised, the window still takes most of the screen.
    const QRect work = screen->availableGeometry();
    QRect normal(0, 0, std::max(minimumWidth(), work.width() * 4 / 5), std::max(minimumHeight(), work.height() * 4 / 5));
    normal.moveCenter(work.center());
    setGeometry(KeepOnScreen(normal));
  }
  if (s.WindowFullScreen) {
    FViewMode = vmFullscreenToolbar;
    showFullScreen();
    fMaximizedBeforeFullScreen = s.WindowMaximized;
    ShowToolbars(true);
  } else if (s.WindowMaximized) {
    showMaximized();
  } else {
    show();
  }
}

void TfrmMain::EnterFullScreen() {
  if (isFullScreen()) return;
  fMaximizedBeforeFullScreen = isMaximized();
  showFullScreen();
}

void TfrmMain::LeaveFullScreen() {
  if (isFullScreen()) {
    if (fMaximizedBeforeFullScreen)
      showMaximized();
    else
      showNormal();
  } else if (!isVisible()) {
    show();
  }
}

void TfrmMain::KeepWindowState() {
  TAppSettings& s = fSession.Settings();
  const bool fullScreen = isFullScreen();
  const QRect normal = fullScreen || isMaximized() ? normalGeometry() : geometry();
  if (normal.width() > 0 && normal.height() > 0) {
    s.WindowLeft = normal.x();
    s.WindowTop = normal.y();
    s.WindowWidth = normal.width();
    s.WindowHeight = normal.height();
  }
  s.WindowFullScreen = fullScreen;
  s.WindowMaximized = fullScreen ? fMaximizedBeforeFullScreen : isMaximized();
}
