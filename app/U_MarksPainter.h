#pragma once
// How a picture's own rating looks wherever it is drawn (the grid's cells, the filmstrip,
// the bottom bar, the rating overlay): five star places filled up to the rating, and for
// a rejected picture the red disc with a white cross, so that one look means the same
// everywhere.

#include <QColor>
#include <QRect>
#include <QSize>

class QPainter;

// The red of the rejected mark.
QColor RejectedMarkColor();
// Five stars of side size in a row from topLeft, the first rating of them filled.
void PaintStarRow(QPainter& p, QPoint topLeft, int rating, int size);
// The red disc with its white cross, filling disc.
void PaintRejectedMark(QPainter& p, QRect disc);
// The room the marks take at star size size: five stars (a rejected mark fits inside).
QSize MarksSize(int size);
// The marks of rating inside box, from its left edge, vertically centred: the stars of a
// rating of 0 to 5 (empty places for 0), the red mark for a rejected one (below 0).
void PaintMarks(QPainter& p, QRect box, int rating, int size);
