/*
 * Builds the share window from three full-width buttons placed by hand, one below the other, each
 * made by the toolbar panel's AddButton and emitting its own signal; the window's size is set to
 * hold them.
 */
#include "app/panels/F_Share.h"

#include "Common/U_Desktop.h"

#include <QPushButton>

TfrmShare::TfrmShare(QWidget* mainWindow) : TToolbarPanel(mainWindow, QStringLiteral("Share")) {
  const int width = ScaleToDpi(199);
  // Full-width buttons, 41 pixels high, one below the other with 6 pixels between them.
  const auto add = [&](const QString& caption, int top, std::function<void()> action) {
    QPushButton* button = AddButton(caption, std::move(action));
    button->setGeometry(0, ScaleToDpi(top), width, ScaleToDpi(41));
    return button;
  };
  fThisImage = add(QStringLiteral("This Image"), 0, [this] { emit ThisImageClicked(); });
  fWholeFolder = add(QStringLiteral("Whole Folder"), 47, [this] { emit WholeFolderClicked(); });
  fCustomFilter = add(QStringLiteral("Custom Filter..."), 94, [this] { emit CustomFilterClicked(); });
  // 136 covers the last button: its top at 94 plus its 41-pixel height, with one to spare.
  resize(width, ScaleToDpi(136));
}
