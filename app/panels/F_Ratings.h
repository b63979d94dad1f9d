#pragma once
// The ratings panel: how the pictures of the collection spread over the personal ratings,
// and a one-click filter to one rating. It floats over the main window and never takes the
// focus.

#include "app/panels/U_FloatingPanel.h"

#include <array>

class QLabel;
class TVelkFileList;

class TfrmRatings : public TFloatingPanel {
  Q_OBJECT
 public:
  TfrmRatings(QWidget* mainWindow, TVelkFileList* files);

  // Shows the panel without activating it; the first time it is placed at the left edge of
  // the picture area, just above bottomBar.
  void Execute(QWidget* bottomBar);
  // Counts and percentages from the whole collection, also while a filter is active.
  void UpdateRatings();
  // No row highlighted.
  void ResetStars();

  // The row clicked last: -1 for "Total" or none, else the rating of the row.
  int SelectedStarFilter() const { return fSelectedStarFilter; }
  // Rows: 0 "Total", 1 "None", 2 … 6 one to five stars.
  QLabel* RowLabel(int row) const { return fRows[size_t(row)]; }
  QLabel* CountLabel(int row) const { return fCounts[size_t(row)]; }
  QLabel* PercentLabel(int row) const { return fPercents[size_t(row)]; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RowClicked(int row);

  QWidget* const fMainWindow;
  TVelkFileList* const fFiles;
  bool fPositionSet = false;
  int fSelectedStarFilter = -1;
  std::array<QLabel*, 7> fRows{};
  std::array<QLabel*, 7> fCounts{};
  std::array<QLabel*, 7> fPercents{};
};
