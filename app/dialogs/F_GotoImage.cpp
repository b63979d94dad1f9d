#include "app/dialogs/F_GotoImage.h"

#include "Common/U_Desktop.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

TfrmGotoImage::TfrmGotoImage(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmGotoImage"));
  setWindowTitle(QStringLiteral("Go to image number"));
  setModal(true);

  auto* lbImage = new QLabel(QStringLiteral("Image:"), this);
  fNumber = new QSpinBox(this);
  fNumber->setObjectName(QStringLiteral("edNumber"));
  fNumber->setMinimum(1);
  fNumber->setAccelerated(true);
  // Wide enough for six digits, so a large folder's numbers are not cut.
  fNumber->setMinimumWidth(fNumber->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) +
                           ScaleToDpi(24));
  lbImage->setBuddy(fNumber);
  fOf = new QLabel(this);
  fOf->setObjectName(QStringLiteral("lbOf"));

  fOK = new QPushButton(QStringLiteral("OK"), this);
  fOK->setObjectName(QStringLiteral("btOK"));
  fOK->setDefault(true);
  fCancel = new QPushButton(QStringLiteral("Cancel"), this);
  fCancel->setObjectName(QStringLiteral("btCancel"));
  connect(fOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(fCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* field = new QHBoxLayout;
  field->addWidget(lbImage);
  field->addWidget(fNumber);
  field->addWidget(fOf, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(fOK);
  buttons->addWidget(fCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(field);
  layout->addStretch(1);
  layout->addLayout(buttons);

  Prepare(1, 1);
}

void TfrmGotoImage::Prepare(int num, int count) {
  fNumber->setRange(1, std::max(1, count));
  fNumber->setValue(std::max(1, num));
  fOf->setText(QStringLiteral("of %1").arg(count));
  // The counter may have grown since the last time; keep the frame fixed but never
  // smaller than what its texts need.
  // Wide enough for the caption too: a window manager cuts a title that does not fit
  // beside its buttons ("Go to … umber"). The title bar's font is a little larger than
  // ours, and its buttons take about 100 pixels.
  const int titleWidth = fontMetrics().horizontalAdvance(windowTitle()) * 5 / 4 + ScaleToDpi(100);
  setFixedSize(QSize(std::max(ScaleToDpi(201), titleWidth), ScaleToDpi(97)).expandedTo(minimumSizeHint()));
  fNumber->selectAll();
  fNumber->setFocus(Qt::OtherFocusReason);
}

int TfrmGotoImage::Value() const {
  fNumber->interpretText();
  return fNumber->value();
}

bool TfrmGotoImage::Execute(int& num, int count, QWidget* centreOn) {
  if (count < 1) return false;
  Prepare(num, count);
  if (centreOn != nullptr) {
    // Our own frame is not known before the dialog shows; the window manager gives it the
    // same decoration as the main window.
    const QRect outer = centreOn->frameGeometry(), inner = centreOn->geometry();
    const int frameWidth = width() + outer.width() - inner.width();
    const int frameHeight = height() + outer.height() - inner.height();
    move(outer.x() + (outer.width() - frameWidth) / 2, outer.y() + (outer.height() - frameHeight) / 2);
  }
  if (exec() != QDialog::Accepted) return false;
  num = Value();
  return true;
}
