#include "app/panels/F_Share.h"

#include "Common/U_Desktop.h"

#include <QPushButton>

TfrmShare::TfrmShare(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setWindowTitle(QStringLiteral("Share"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowOpacity(230.0 / 255.0);
  QPalette dark = palette();
  dark.setColor(QPalette::Window, QColor(34, 34, 34));
  setPalette(dark);
  setAutoFillBackground(true);
  const int width = ScaleToDpi(199);
  // Full-width buttons, 41 pixels high, one below the other with 6 pixels between them.
  const auto add = [&](const QString& caption, int top) {
    auto* button = new QPushButton(caption, this);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(0, ScaleToDpi(top), width, ScaleToDpi(41));
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #3a3a3a; border: 1px solid #555; border-radius: 4px; font-weight: bold; }"
        "QPushButton:hover { background: #4a4a4a; }"));
    return button;
  };
  fThisImage = add(QStringLiteral("This Image"), 0);
  fWholeFolder = add(QStringLiteral("Whole Folder"), 47);
  fCustomFilter = add(QStringLiteral("Custom Filter..."), 94);
  // Each closes the window before it acts.
  connect(fThisImage, &QPushButton::clicked, this, [this] { hide(); emit ThisImageClicked(); });
  connect(fWholeFolder, &QPushButton::clicked, this, [this] { hide(); emit WholeFolderClicked(); });
  connect(fCustomFilter, &QPushButton::clicked, this, [this] { hide(); emit CustomFilterClicked(); });
  resize(width, ScaleToDpi(136));
}

void TfrmShare::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit Closed();
}
