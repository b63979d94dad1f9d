#pragma once
// The share window: three buttons above the bottom toolbar that share the picture shown,
// the whole folder, or the pictures a custom filter picks. It closes before it acts, and its
// closing releases the Share button.

#include "app/panels/U_ToolbarPanel.h"

class TfrmShare : public TToolbarPanel {
  Q_OBJECT
 public:
  explicit TfrmShare(QWidget* mainWindow);

  QPushButton* btThisImage() const { return fThisImage; }
  QPushButton* btWholeFolder() const { return fWholeFolder; }
  QPushButton* btCustomFilter() const { return fCustomFilter; }

 signals:
  void ThisImageClicked();
  void WholeFolderClicked();
  void CustomFilterClicked();

 private:
  QPushButton* fThisImage;
  QPushButton* fWholeFolder;
  QPushButton* fCustomFilter;
};
