#pragma once
// The ratings panel: how the pictures of the collection spread over the personal ratings
// (the rejected ones also counted on a row of their own), and a one-click filter to one
// rating. It floats over the main window, never takes the focus, and is as large as its
// columns need.

#include "app/panels/U_FloatingPanel.h"

#include <array>

class QLabel;
class TVelkFileList;

class TfrmRatings : public TFloatingPanel {
  Q_OBJECT
 public:
  TfrmRatings(QWidget* mainWindow, TVelkFileList* files);

  // Shows the panel without activating it; the first time it is placed at the left edge of
  // the picture area, just above bottomBar, or above the filmstrip when one is given, so
  // that it covers none of its cells. Kept on the screen.
  void Execute(QWidget* bottomBar, QWidget* filmstrip = nullptr);
  // A panel that covers part of above's area moves up until it is clear of it.
  void KeepClearOf(QWidget* above);
  // Counts and percentages from the whole collection, also while a filter is active.
  void UpdateRatings();
  // No row highlighted.
  void ResetStars();

  // The row clicked last: -1 for "Total" or none, kRejectedFilter for "Rejected", else the
  // rating of the row.
  static constexpr int kRejectedFilter = -2;
  int SelectedStarFilter() const { return fSelectedStarFilter; }
  // Rows: 0 "Total", 1 "None", 2 … 6 one to five stars, 7 "Rejected".
  static constexpr int kRows = 8;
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
  std::array<QLabel*, kRows> fRows{};
  std::array<QLabel*, kRows> fCounts{};
  std::array<QLabel*, kRows> fPercents{};
};
