#pragma once
// "Keyboard shortcuts": the main window's table of keys as it stands, rebound keys
// included, under a heading per group of the table (paging, rating and marks, view, panels,
// files), then the mouse and wheel commands, which cannot be rebound, in the same list;
// a few notes below it. A row added to the table is listed with no change here. Not modal: the window can be paged while it stays open. Enter and
// Escape close it.

#include <QDialog>

class QAction;
class QLabel;
class QTableWidget;
class TActionTable;

class TfrmKeyboardShortcuts : public QDialog {
  Q_OBJECT
public:
  TfrmKeyboardShortcuts(const TActionTable& keys, QWidget* parent = nullptr);

  // Fills the list from the table again.
  void Refresh();

  // For tests: the list (a key command's row carries its name in Qt::UserRole of its first
  // cell; group headings and the mouse's rows carry none) and the notes below it.
  QTableWidget* List() const { return fList; }
  QLabel* MouseText() const { return fMouse; }

private:
  void AddHeading(const QString& title);

  const TActionTable& fKeys;
  QTableWidget* fList;
  QLabel* fMouse;
};

// The keys of a command of the table as the list shows them: the picture view's, and the
// grid's after them where they differ (a command of the grid alone says so); "none" when
// it has none.
QString ShortcutsText(const TActionTable& keys, const QAction* action);
