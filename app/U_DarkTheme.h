#pragma once
// The program's one look: a dark palette over the Fusion style and one application style
// sheet, so that every window, dialog, menu, tool tip, scroll bar and hover state matches
// the black picture view. Applied once, right after the application object exists; the
// windows set no colours of their own except the view's black and the overlay's.

#include <QPalette>
#include <QString>

class QApplication;

// Sets the style, the palette and the style sheet of app.
void ApplyDarkTheme(QApplication& app);

// The palette every widget starts from: light text on dark grey, a blue highlight,
// grey disabled text.
QPalette DarkPalette();

// The application style sheet: only what the palette cannot say (the tool tip's frame, the
// task dialog's heading).
QString DarkStyleSheet();
