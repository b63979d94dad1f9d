/*
 * Sets up the dark, translucent tool panels: the constructor makes a frameless window that never
 * takes the focus, AddButton adds styled buttons that hide the panel before running their action,
 * and each hide emits Closed.
 */
#include "app/panels/U_ToolbarPanel.h"

#include <QPushButton>

TToolbarPanel::TToolbarPanel(QWidget* mainWindow, const QString& caption)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setWindowTitle(caption);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // About 90 percent opaque: 230 of 255.
  setWindowOpacity(230.0 / 255.0);
  QPalette dark = palette();
  dark.setColor(QPalette::Window, QColor(34, 34, 34));
  setPalette(dark);
  setAutoFillBackground(true);
}

QPushButton* TToolbarPanel::AddButton(const QString& caption, std::function<void()> action) {
  auto* button = new QPushButton(caption, this);
  // Clicking must not pull the keyboard focus away from the main window.
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; background: #3a3a3a; border: 1px solid #555; border-radius: 4px; font-weight: bold; }"
      "QPushButton:hover { background: #4a4a4a; }"));
  // The panel closes before it acts: what follows may open a dialog in its place.
  connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
    hide();
    action();
  });
  return button;
}

void TToolbarPanel::hideEvent(QHideEvent* event) {
  // Closed follows every hide, including the one a button click makes, so listeners hear of each
  // way the panel closes.
  QWidget::hideEvent(event);
  emit Closed();
}
