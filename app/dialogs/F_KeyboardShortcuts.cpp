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
#include <algorithm>

namespace {

QString Join(const QList<QKeySequence>& keys) {
  QStringList parts;
  for (const QKeySequence& key : keys) parts << key.toString(QKeySequence::NativeText);
  return parts.join(QStringLiteral(", "));
}

const QString kMouse = QStringLiteral(
    "Paging and rating keys act with Ctrl, Alt or Shift held as well; the digits also on the keypad.<br>"
    "In the grid the arrows, Page Up, Page Down, Home and End move; with Shift or Ctrl they select.<br>"
    "Other keys can be bound in the settings file, under Shortcuts.<br><br>"
    "<b>Mouse, over the picture</b><br>"
    "Wheel: next or previous picture, one per notch<br>"
    "Click in the left or right fifth: previous or next picture<br>"
    "Double click in the middle: window, full screen and toolbars in turn<br>"
    "Right button held (the magnifier): the picture at 100 % under the cursor; move to look around<br>"
    "With the picture at 100 % (Z): drag to look around; paging returns to fit<br>"
    "Short right click: the picture menu<br>"
    "Click on the counter (\"3 of 50\"): go to a picture by its number<br>"
    "Click a cell of the filmstrip: that picture<br>"
    "Swipe right or left (with gestures on): next or previous picture; up or down: rate up or down<br>"
    "<b>Mouse, in the grid</b><br>"
    "Double click: that picture; Shift or Ctrl click: extend the selection; Ctrl+wheel: cell size");

}  // namespace

QString ShortcutsText(const TActionTable& keys, const QAction* action) {
  const QList<QKeySequence> view = keys.KeysIn(action, TKeyPlace::View);
  const QList<QKeySequence> grid = keys.KeysIn(action, TKeyPlace::Grid);
  if (keys.Command(action).Place == TKeyPlace::Grid)
    return (grid.isEmpty() ? QStringLiteral("none") : Join(grid)) + QStringLiteral(" (in the grid)");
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
  fList->setWordWrap(false);
  // Read, not worked in: Enter and Escape stay with the dialog's button.
  fList->setFocusPolicy(Qt::NoFocus);
  fList->horizontalHeader()->setStretchLastSection(true);
  fList->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  fList->setMinimumSize(ScaleToDpi(520), ScaleToDpi(500));
  fMouse = new QLabel(kMouse, this);
  fMouse->setObjectName(QStringLiteral("lbMouse"));
  // Lines of their own: a wrapped label's height would follow the dialog's width late.
  fMouse->setWordWrap(false);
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
  // A heading per group, its commands in the table's order; a group without commands is
  // left out.
  for (TKeyGroup group : {TKeyGroup::Paging, TKeyGroup::Marks, TKeyGroup::View, TKeyGroup::Panels, TKeyGroup::Files}) {
    bool headed = false;
    for (QAction* action : fKeys.Actions()) {
      if (fKeys.Command(action).Group != group) continue;
      if (!headed) {
        const int heading = fList->rowCount();
        fList->insertRow(heading);
        auto* head = new QTableWidgetItem(QString::fromLatin1(KeyGroupTitle(group)));
        QFont bold = head->font();
        bold.setBold(true);
        head->setFont(bold);
        fList->setItem(heading, 0, head);
        fList->setSpan(heading, 0, 1, 2);
        headed = true;
      }
      const int row = fList->rowCount();
      fList->insertRow(row);
      auto* keys = new QTableWidgetItem(ShortcutsText(fKeys, action));
      keys->setData(Qt::UserRole, action->objectName());
      fList->setItem(row, 0, keys);
      fList->setItem(row, 1, new QTableWidgetItem(action->text()));
    }
  }
  // As wide as the widest keys; the headings span both columns and do not count.
  int width = fList->horizontalHeader()->sectionSizeHint(0);
  for (int row = 0; row < fList->rowCount(); ++row)
    if (fList->columnSpan(row, 0) == 1)
      width = std::max(width, fList->sizeHintForIndex(fList->model()->index(row, 0)).width());
  fList->setColumnWidth(0, width + ScaleToDpi(16));
}
