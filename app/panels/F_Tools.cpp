/*
 * Builds the tools window as a vertical stack of three button-and-caption pairs; each button, made
 * by the toolbar panel's AddButton, emits its own signal, and the silver caption under it says
 * what it does. On screens above 96 logical DPI the captions use a font one point smaller; at 96
 * and below they keep the panel's font.
 */
#include "app/panels/F_Tools.h"

#include "Common/U_Desktop.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmTools::TfrmTools(QWidget* mainWindow) : TToolbarPanel(mainWindow, QStringLiteral("Tools")) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(ScaleToDpi(8), ScaleToDpi(8), ScaleToDpi(8), ScaleToDpi(8));
  QFont line = font();
  if (logicalDpiX() > 96) line.setPointSizeF(line.pointSizeF() - 1);
  const auto add = [&](const QString& caption, const QString& text, std::function<void()> action) {
    QPushButton* button = AddButton(caption, std::move(action));
    button->setMinimumHeight(ScaleToDpi(36));
    auto* label = new QLabel(text, this);
    label->setFont(line);
    label->setStyleSheet(QStringLiteral("color: silver;"));
    layout->addWidget(button);
    layout->addWidget(label);
    // Returned so that the caller can keep the button in its member.
    return button;
  };
  fClean = add(QStringLiteral("Clean"), QStringLiteral("Move low rated images to the trash"),
               [this] { emit CleanClicked(); });
  fCopy = add(QStringLiteral("Copy To Folder"), QStringLiteral("Copy best rated images to a new folder"),
              [this] { emit CopyToFolderClicked(); });
  fStars = add(QStringLiteral("Stars To Catalog"), QStringLiteral("Save star ratings to Lightroom catalog"),
               [this] { emit StarsToCatalogClicked(); });
  // A starting size scaled for the screen, for the layout to arrange the three pairs in.
  resize(ScaleToDpi(201), ScaleToDpi(223));
}
