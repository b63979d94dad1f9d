#pragma once
// The tools window: three large buttons above the bottom toolbar that open the rate-filter
// wizard to clean or to copy the best pictures, and write the star ratings into the open
// Lightroom catalog. It closes before it acts, and its closing releases the Tools button.

#include "app/panels/U_ToolbarPanel.h"

class TfrmTools : public TToolbarPanel {
  Q_OBJECT
 public:
  explicit TfrmTools(QWidget* mainWindow);

  QPushButton* btClean() const { return fClean; }
  QPushButton* btCopyToFolder() const { return fCopy; }
  QPushButton* btStarsToCatalog() const { return fStars; }

 signals:
  void CleanClicked();
  void CopyToFolderClicked();
  void StarsToCatalogClicked();

 private:
  QPushButton* fClean;
  QPushButton* fCopy;
  QPushButton* fStars;
};
