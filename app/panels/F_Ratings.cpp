/*
 * Builds the ratings panel as a grid of eight rows and three columns of labels (caption, count,
 * percentage) with a one-pixel line under the Total row. UpdateRatings reads the counts from the
 * file list, Execute shows the panel and places it the first time, and KeepClearOf moves it up
 * when another widget overlaps it. The caption labels take their own clicks through eventFilter: a
 * left press is swallowed and the release applies the row's filter or clears it. The count and
 * percentage labels hand presses to the panel so that they drag it.
 */
#include "app/panels/F_Ratings.h"

#include "Common/U_Desktop.h"
#include "app/U_WindowPlace.h"
#include "collection/U_VelkFileList.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>

namespace {

// Silver is the normal text, white marks the row clicked last, and grey the other rows after a
// click.
const QString kSilver = QStringLiteral("color: silver;");
const QString kWhite = QStringLiteral("color: white;");
const QString kGrey = QStringLiteral("color: grey;");

// The row's filter: "None" holds the unrated and the rejected pictures, five stars
// everything rated five.
TFilterVals StarFilter(int rating) {
  TFilterVals f;
  f.bStar = true;
  f.iStar = rating;
  // Example: rating 0 means "at most 0", which also takes in -1; rating 3 means "exactly 3";
  // rating 5 means "at least 5".
  f.Condition = rating == 0 ? cdSmallerEqual : rating == 5 ? cdLargerEqual : cdEqual;  // -1: rejected only
  return f;
}

QString Percent(int count, int total) {
  // An empty collection shows 0 instead of dividing by zero; otherwise the share is rounded to a
  // whole percent. Example: 2 of 3 gives "67".
  if (total <= 0) return QStringLiteral("0");
  return QString::asprintf("%.0f", count * 100.0 / total);
}

}  // namespace

TfrmRatings::TfrmRatings(QWidget* mainWindow, TVelkFileList* files)
    : TFloatingPanel(mainWindow, QStringLiteral("Ratings")), fMainWindow(mainWindow), fFiles(files) {
  auto* grid = new QGridLayout(this);
  // As large as the labels need, whatever the font and the scaling: no column is cut.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  grid->setContentsMargins(ScaleToDpi(4), 0, ScaleToDpi(6), ScaleToDpi(2));
  grid->setHorizontalSpacing(ScaleToDpi(6));
  grid->setVerticalSpacing(0);
  // Minimum widths of the caption, count and percentage columns, scaled for the screen.
  const int columns[3] = {90, 50, 33};
  for (int c = 0; c < 3; ++c) grid->setColumnMinimumWidth(c, ScaleToDpi(columns[c]));
  QFont text = font();
  text.setPixelSize(11);
  QFont stars = font();
  stars.setPixelSize(19);
  QFont small = font();
  small.setPointSize(7);
  // Every label shares the silver colour, vertical centring and a scaled minimum height of 20.
  const auto label = [&](const QString& caption, const QFont& f, Qt::Alignment align) {
    auto* l = new QLabel(caption, this);
    l->setFont(f);
    l->setStyleSheet(kSilver);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setMinimumHeight(ScaleToDpi(20));
    return l;
  };
  for (int row = 0; row < kRows; ++row) {
    const int gridRow = row == 0 ? 0 : row + 1;  // the line sits in grid row 1
    const QString caption = row == 0   ? QStringLiteral("Total")
                            : row == 1 ? QStringLiteral("None")
                            : row == 7 ? QStringLiteral("Rejected")
                                       : QString(row - 1, QChar(0x2605));  // black stars
    fRows[size_t(row)] = label(caption, row >= 2 && row <= 6 ? stars : text, Qt::AlignLeft);
    fRows[size_t(row)]->setCursor(Qt::PointingHandCursor);
    // Lets eventFilter turn presses on a caption into row clicks.
    fRows[size_t(row)]->installEventFilter(this);
    fCounts[size_t(row)] = label(QStringLiteral("0"), text, Qt::AlignRight);
    fPercents[size_t(row)] = label(row == 0 ? QStringLiteral("%") : QStringLiteral("0"), small, Qt::AlignRight);
    grid->addWidget(fRows[size_t(row)], gridRow, 0);
    grid->addWidget(fCounts[size_t(row)], gridRow, 1);
    grid->addWidget(fPercents[size_t(row)], gridRow, 2);
    // Only counts and percentages drag the panel; the captions keep their clicks.
    for (QLabel* l : {fCounts[size_t(row)], fPercents[size_t(row)]}) DragBy(l);
  }
  auto* line = new QWidget(this);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette linePalette = line->palette();
  linePalette.setColor(QPalette::Window, QColor(51, 51, 51));
  line->setPalette(linePalette);
  grid->addWidget(line, 1, 0, 1, 3);
  // Room for the widest counts and percentages a folder gives ("100", "99999").
  fCounts[0]->setMinimumWidth(fCounts[0]->fontMetrics().horizontalAdvance(QStringLiteral("99999")));
  // One label per column is enough: the grid column takes the width of its widest label.
  fPercents[1]->setMinimumWidth(fPercents[1]->fontMetrics().horizontalAdvance(QStringLiteral("100")));
  adjustSize();

  setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu lives on the stack; exec blocks until it closes.
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Close"), this, [this] { hide(); });
    menu.exec(mapToGlobal(at));
  });
}

void TfrmRatings::Execute(QWidget* bottomBar, QWidget* filmstrip) {
  // The counts are refreshed before the panel shows.
  UpdateRatings();
  ShowWithoutActivating();
  // Placed once shown, when the frame around it is known.
  if (!fPositionSet && fMainWindow) {
    // A frame width is the window's width less its client area's.
    const QRect main = fMainWindow->frameGeometry();
    // Example: a main window whose frame is 1000 wide around a 984-wide client has a frame of 16;
    // with 8 for the panel's own frame, left is main.left() + 12 + 1.
    const int mainFrame = main.width() - fMainWindow->width();
    const int ownFrame = frameGeometry().width() - width();
    const int left = main.left() + (mainFrame + ownFrame) / 2 + 1;
    // Without a bottom bar the panel sits on the main window's bottom edge.
    int barTop = bottomBar ? bottomBar->mapToGlobal(QPoint(0, 0)).y() : main.bottom();
    // Of the bar and a visible filmstrip, the higher top wins, so the panel sits above both.
    if (filmstrip && filmstrip->isVisible()) barTop = std::min(barTop, filmstrip->mapToGlobal(QPoint(0, 0)).y());
    move(left, barTop - frameGeometry().height() - 1);
    // Placed only once; later calls keep the place the panel was moved to.
    fPositionSet = true;
  }
  KeepWindowOnScreen(this);
}

void TfrmRatings::KeepClearOf(QWidget* above) {
  // Nothing moves while either widget is hidden.
  if (!above || !above->isVisible() || !isVisible()) return;
  const QRect area(above->mapToGlobal(QPoint(0, 0)), above->size());
  const QRect frame = frameGeometry();
  if (!frame.intersects(area)) return;
  // Keeps x and puts the panel's bottom one pixel above the area's top.
  move(pos().x(), area.top() - frame.height() - 1);
  KeepWindowOnScreen(this);
}

void TfrmRatings::UpdateRatings() {
  if (!fFiles) return;
  const int total = fFiles->Count();
  TStarCounts stars;
  fFiles->CountRatings(stars);
  int rejected = 0;
  // Rejected pictures are found by scanning every item for an effective rating of -1.
  for (int32_t i = 0; i < total; ++i) rejected += fFiles->GetItem(i)->EffectiveRating() == -1 ? 1 : 0;
  // In row order: Total, None, one to five stars, Rejected.
  const int counts[kRows] = {total, stars.Star0, stars.Star1, stars.Star2, stars.Star3, stars.Star4, stars.Star5, rejected};
  for (int row = 0; row < kRows; ++row) {
    fCounts[size_t(row)]->setText(QString::number(counts[row]));
    // Row 0 keeps its "%" heading instead of a percentage.
    if (row > 0) fPercents[size_t(row)]->setText(Percent(counts[row], total));
  }
}

void TfrmRatings::ResetStars() {
  // Every caption turns grey, Total included; RowClicked then whitens the clicked one.
  for (QLabel* l : fRows) l->setStyleSheet(kGrey);
}

void TfrmRatings::RowClicked(int row) {
  // Without a main window or a file list a click changes nothing, not even the highlight.
  if (!fMainWindow || !fFiles) return;
  ResetStars();
  fRows[size_t(row)]->setStyleSheet(kWhite);
  if (row == 0) {
    fFiles->ResetFilter();
    fSelectedStarFilter = -1;
    return;
  }
  // Example: row 4 filters on rating 3; row 7 filters on -1 but stores kRejectedFilter, so that it
  // is kept apart from Total's -1.
  const int rating = row == 7 ? -1 : row - 1;
  fSelectedStarFilter = row == 7 ? kRejectedFilter : rating;
  fFiles->ApplyFilter(StarFilter(rating));
}

bool TfrmRatings::eventFilter(QObject* watched, QEvent* event) {
  for (int row = 0; row < kRows; ++row) {
    if (watched != fRows[size_t(row)]) continue;
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      return true;  // taken, so that the release comes back to the label
    // The release applies the filter only if it comes with the left button.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      RowClicked(row);
      return true;
    }
  }
  // Everything else, including the drag on counts and percentages, goes to the floating panel.
  return TFloatingPanel::eventFilter(watched, event);
}
