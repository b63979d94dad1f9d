/*
 * Builds the shortcuts dialog: a two-column table that Refresh fills from the action table's
 * commands, grouped under bold headings that span both columns, followed by the fixed mouse rows,
 * with a notes label and an OK button below it. ShortcutsText turns a command's key lists for the
 * picture view and the grid into the text of its first cell. The constructor calls Refresh before
 * it measures the rows, so the dialog's first size follows the filled list. Refresh can run again
 * later, which is how rebound keys get shown. The dialog keeps only a reference to the action
 * table, so the table must outlive it.
 */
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
#include <QScreen>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Uses the platform's native key notation, comma-separated; an empty list gives an empty string,
// which callers replace with "none".
QString Join(const QList<QKeySequence>& keys) {
  QStringList parts;
  for (const QKeySequence& key : keys) parts << key.toString(QKeySequence::NativeText);
  return parts.join(QStringLiteral(", "));
}

const QString kNotes = QStringLiteral(
    "Paging and rating keys act with Ctrl, Alt or Shift held as well; the digits also on the keypad.<br>"
    "In the grid the arrows, Page Up, Page Down, Home and End move; with Shift or Ctrl they select.<br>"
    "Other keys can be bound in the settings file, under Shortcuts.");

// The mouse's commands, which cannot be rebound: listed in the same scrolling list as the
// keys, so that the window fits a small or magnified screen.
struct TMouseCommand {
  const char* Does;
  const char* Command;
};
// Each pair is a heading and its rows; Refresh adds every group, in this order, after the keyboard
// groups.
const std::pair<const char*, std::vector<TMouseCommand>> kMouseGroups[] = {
    {"Mouse, over the picture",
     {
         {"Wheel", "Next or previous picture, one per notch"},
         {"Click in the left or right fifth", "Previous or next picture"},
         {"Double click in the middle", "Window, full screen and toolbars in turn"},
         {"Right button held", "Magnifier: 100 % under the cursor"},
         {"Drag, at 100 % (Z)", "Look around; paging returns to fit"},
         {"Short right click", "The picture menu"},
         {"Click on the counter (\"3 of 50\")", "Go to a picture by its number"},
         {"Click a cell of the filmstrip", "That picture"},
         {"Swipe right or left (gestures on)", "Next or previous picture"},
         {"Swipe up or down (gestures on)", "Rate up or down"},
     }},
    {"Mouse, in the grid",
     {
         {"Double click", "That picture"},
         {"Shift or Ctrl click", "Extend the selection"},
         {"Ctrl+wheel", "Cell size"},
     }},
};

}  // namespace

// Example: a command of the grid alone bound to Del gives "Del (in the grid)"; a command of both
// places with view key Up and no grid keys gives "Up (in the grid: none)". When the two lists are
// equal, only the view's keys appear.
QString ShortcutsText(const TActionTable& keys, const QAction* action) {
  const QList<QKeySequence> view = keys.KeysIn(action, TKeyPlace::View);
  const QList<QKeySequence> grid = keys.KeysIn(action, TKeyPlace::Grid);
  // A grid-only command shows only its grid keys; its view list is not used.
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
  // Starts with no rows; Refresh adds them after the layout is built.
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
  // Each row's height follows its text, and the constructor sums these heights to size the dialog.
  fList->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Scrolls: at 200 % the whole list is taller than many screens.
  fList->setMinimumSize(ScaleToDpi(520), ScaleToDpi(160));
  fMouse = new QLabel(kNotes, this);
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
  // As tall as the list wants, within the screen it opens on.
  int rows = fList->horizontalHeader()->height() + 2 * fList->frameWidth();
  for (int row = 0; row < fList->rowCount(); ++row) rows += fList->rowHeight(row);
  const QSize wanted(sizeHint().width(), sizeHint().height() - fList->sizeHint().height() + rows);
  const QRect screen = (parent ? parent->screen() : this->screen())->availableGeometry();
  // Capped at 90 % of the screen's available width and 85 % of its height. For example, an
  // available height of 1000 caps the dialog at 850, and the list scrolls. The parent's screen is
  // used when there is a parent.
  resize(std::min(wanted.width(), screen.width() * 9 / 10), std::min(wanted.height(), screen.height() * 17 / 20));
}

// Appends a bold row whose first cell spans both columns; no item is set in the second cell.
void TfrmKeyboardShortcuts::AddHeading(const QString& title) {
  const int heading = fList->rowCount();
  fList->insertRow(heading);
  auto* head = new QTableWidgetItem(title);
  QFont bold = head->font();
  bold.setBold(true);
  head->setFont(bold);
  fList->setItem(heading, 0, head);
  fList->setSpan(heading, 0, 1, 2);
}

void TfrmKeyboardShortcuts::Refresh() {
  // Refresh can run more than once, so the spans are emptied along with the rows before the list
  // is rebuilt.
  fList->clearSpans();
  fList->setRowCount(0);
  // A heading per group, its commands in the table's order; a group without commands is
  // left out.
  for (TKeyGroup group : {TKeyGroup::Paging, TKeyGroup::Marks, TKeyGroup::View, TKeyGroup::Panels, TKeyGroup::Files}) {
    bool headed = false;
    // All actions are scanned once per group, so each group's rows keep the table's order. The
    // heading is added only when the group's first command turns up.
    for (QAction* action : fKeys.Actions()) {
      if (fKeys.Command(action).Group != group) continue;
      if (!headed) AddHeading(QString::fromLatin1(KeyGroupTitle(group)));
      headed = true;
      const int row = fList->rowCount();
      fList->insertRow(row);
      auto* keys = new QTableWidgetItem(ShortcutsText(fKeys, action));
      // The object name identifies a command's row; headings and mouse rows carry none.
      keys->setData(Qt::UserRole, action->objectName());
      fList->setItem(row, 0, keys);
      fList->setItem(row, 1, new QTableWidgetItem(action->text()));
    }
  }
  for (const auto& [title, commands] : kMouseGroups) {
    AddHeading(QString::fromLatin1(title));
    for (const TMouseCommand& command : commands) {
      const int row = fList->rowCount();
      fList->insertRow(row);
      fList->setItem(row, 0, new QTableWidgetItem(QString::fromLatin1(command.Does)));
      fList->setItem(row, 1, new QTableWidgetItem(QString::fromLatin1(command.Command)));
    }
  }
  // As wide as the widest keys; the headings span both columns and do not count.
  int width = fList->horizontalHeader()->sectionSizeHint(0);
  for (int row = 0; row < fList->rowCount(); ++row)
    if (fList->columnSpan(row, 0) == 1)
      width = std::max(width, fList->sizeHintForIndex(fList->model()->index(row, 0)).width());
  fList->setColumnWidth(0, width + ScaleToDpi(16));
}
