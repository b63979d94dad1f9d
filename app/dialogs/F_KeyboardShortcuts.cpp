#include "app/dialogs/F_KeyboardShortcuts.h"

#include "Common/U_Desktop.h"
#include "app/U_ActionTable.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString Join(const QList<QKeySequence>& keys) {
  QStringList parts;
  for (const QKeySequence& key : keys) parts << key.toString(QKeySequence::NativeText);
  return parts.join(QStringLiteral(", "));
}

const QString kMouse = QStringLiteral(
    "<b>Mouse, over the picture</b><br>"
    "Wheel: next or previous picture, one per notch<br>"
    "Click in the left or right fifth: previous or next picture<br>"
    "Double click in the middle: window, full screen and toolbars in turn<br>"
    "Right button held: the picture at 100 % under the cursor; move to look around<br>"
    "Short right click: the picture menu<br>"
    "Swipe right or left (with gestures on): next or previous picture; up or down: rate up or down<br>"
    "<b>Mouse, in the grid</b><br>"
    "Double click: that picture; Shift or Ctrl click: extend the selection; Ctrl+wheel: cell size");

}  // namespace

QString ShortcutsText(const TActionTable& keys, const QAction* action) {
  const QList<QKeySequence> view = keys.KeysIn(action, TKeyPlace::View);
  const QList<QKeySequence> grid = keys.KeysIn(action, TKeyPlace::Grid);
  if (keys.Command(action).Place == TKeyPlace::Grid) return grid.isEmpty() ? QStringLiteral("none") : Join(grid);
  QString text = view.isEmpty() ? QStringLiteral("none") : Join(view);
  // The grid keeps its arrows: Up rates in the picture view only.
  if (keys.Command(action).Place == TKeyPlace::Both && grid != view)
    text += QStringLiteral(" (in the grid: %1)").arg(grid.isEmpty() ? QStringLiteral("none") : Join(grid));
  return text;
}

TfrmKeyboardShortcuts::TfrmKeyboardShortcuts(const TActionTable& keys, QWidget* parent)
    : QDialog(parent), fKeys(keys) {
  setObjectName(QStringLiteral("frmKeyboardShortcuts"));
  setWindowTitle(QStringLiteral("Keyboard shortcuts"));
  fList = new QTableWidget(0, 2, this);
  fList->setObjectName(QStringLiteral("lvShortcuts"));
  fList->setHorizontalHeaderLabels({QStringLiteral("Keys"), QStringLiteral("Command")});
  fList->verticalHeader()->hide();
  fList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fList->setSelectionMode(QAbstractItemView::NoSelection);
  fList->setShowGrid(false);
  fList->horizontalHeader()->setStretchLastSection(true);
  fList->setMinimumSize(ScaleToDpi(480), ScaleToDpi(360));
  fMouse = new QLabel(kMouse, this);
  fMouse->setObjectName(QStringLiteral("lbMouse"));
  fMouse->setWordWrap(true);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btOK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fList, 1);
  layout->addWidget(fMouse);
  layout->addLayout(buttons);
  Refresh();
}

void TfrmKeyboardShortcuts::Refresh() {
  fList->clearSpans();
  fList->setRowCount(0);
  const std::pair<TKeyPlace, QString> groups[] = {
      {TKeyPlace::View, QStringLiteral("Picture view")},
      {TKeyPlace::Both, QStringLiteral("Picture view and overview grid")},
      {TKeyPlace::Grid, QStringLiteral("Overview grid (its arrows, pages, Home and End move and, with Shift or Ctrl, "
                                       "extend the selection)")},
  };
  for (const auto& [place, title] : groups) {
    const int heading = fList->rowCount();
    fList->insertRow(heading);
    auto* head = new QTableWidgetItem(title);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    fList->setItem(heading, 0, head);
    fList->setSpan(heading, 0, 1, 2);
    for (QAction* action : fKeys.Actions()) {
      if (fKeys.Command(action).Place != place) continue;
      const int row = fList->rowCount();
      fList->insertRow(row);
      auto* keys = new QTableWidgetItem(ShortcutsText(fKeys, action));
      keys->setData(Qt::UserRole, action->objectName());
      fList->setItem(row, 0, keys);
      fList->setItem(row, 1, new QTableWidgetItem(action->text()));
    }
  }
  fList->resizeColumnToContents(0);
}
