#pragma once
// "Link History": the album links of past uploads, one row each, newest last. A click on a
// link opens it in the browser; Delete removes the selected entry, "Clear" all of them;
// the context menu copies a row's link. The window reads the history file each time it
// opens and writes it back when an entry was removed.

#include "collection/U_UrlHistory.h"

#include <QDialog>

class IUserInterface;
class QAction;
class QListWidget;
class QMenu;
class QPushButton;

class TfrmHistory : public QDialog {
  Q_OBJECT
 public:
  TfrmHistory(const QString& historyFile, IUserInterface& ui, QWidget* parent = nullptr);

  // Modal, centred on centreOn (when given).
  void Execute(QWidget* centreOn = nullptr);

  // Opens row's link, as a click on it does.
  void OpenLink(int row);
  // Removes the selected entry from the list and the history (the Delete key).
  void DeleteSelected();
  // Empties the list and the history and writes the file at once.
  void Clear();
  // The selected row's link onto the clipboard.
  void CopyUrl();

  QListWidget* lbxHistory() const { return fList; }
  QPushButton* btClear() const { return fClear; }
  QPushButton* btClose() const { return fClose; }
  QMenu* ContextMenu() const { return fMenu; }
  QAction* CopyUrlAction() const { return fCopyUrl; }
  bool Changed() const { return fChanged; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  void done(int result) override;

 private:
  void Refill();
  void SaveHistory();
  void ShowContextMenu(const QPoint& pos);

  IUserInterface& fUi;
  TUrlHistory fHistory;
  bool fChanged = false;
  QListWidget* fList;
  QPushButton* fClear;
  QPushButton* fClose;
  QMenu* fMenu;
  QAction* fCopyUrl;
};
