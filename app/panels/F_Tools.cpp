#include "app/panels/F_Tools.h"

#include "Common/U_Desktop.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmTools::TfrmTools(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setWindowTitle(QStringLiteral("Tools"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowOpacity(230.0 / 255.0);
  QPalette dark = palette();
  dark.setColor(QPalette::Window, QColor(34, 34, 34));
  setPalette(dark);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(ScaleToDpi(8), ScaleToDpi(8), ScaleToDpi(8), ScaleToDpi(8));
  QFont line = font();
  if (logicalDpiX() > 96) line.setPointSizeF(line.pointSizeF() - 1);
  const auto add = [&](const QString& caption, const QString& text) {
    auto* button = new QPushButton(caption, this);
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumHeight(ScaleToDpi(36));
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #3a3a3a; border: 1px solid #555; border-radius: 4px; font-weight: bold; }"
        "QPushButton:hover { background: #4a4a4a; }"));
    auto* label = new QLabel(text, this);
    label->setFont(line);
    label->setStyleSheet(QStringLiteral("color: silver;"));
    layout->addWidget(button);
    layout->addWidget(label);
    return button;
  };
  fClean = add(QStringLiteral("Clean"), QStringLiteral("Move low rated images to recycle bin"));
  fCopy = add(QStringLiteral("Copy To Folder"), QStringLiteral("Copy best rated images to a new folder"));
  fStars = add(QStringLiteral("Stars To Catalog"), QStringLiteral("Save star ratings to Lightroom catalog"));
  // Each closes the window before it acts.
  connect(fClean, &QPushButton::clicked, this, [this] { hide(); emit CleanClicked(); });
  connect(fCopy, &QPushButton::clicked, this, [this] { hide(); emit CopyToFolderClicked(); });
  connect(fStars, &QPushButton::clicked, this, [this] { hide(); emit StarsToCatalogClicked(); });
  resize(ScaleToDpi(201), ScaleToDpi(223));
}

void TfrmTools::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit Closed();
}
