// Every icon is drawn on a 24 x 24 design grid (the arrows on 36 x 64) and scaled to the
// requested size. Outline strokes are snapped to whole device pixels so that the 16-pixel
// toolbar icons do not turn into grey smears.

#include "app/U_Icons.h"

#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

// The outline colour every drawing uses unless it names another, a little below pure white.
const QColor kWhite(240, 240, 240);
const QColor kAmber(255, 216, 0);
const QColor kHeartRed(232, 48, 64);
const QColor kThumbGreen(64, 190, 90);
const QColor kThumbRed(228, 64, 64);
const QColor kLocationRed(226, 60, 50);
const QColor kFacebookBlue(24, 119, 242);
const QColor kTwitterBlue(29, 155, 240);
const QColor kLinkedInBlue(10, 102, 194);
const QColor kDropboxBlue(0, 97, 254);

// The names under which logic code asks for a picture; the only place they are spelled.
const struct {
  const char* name;
  TVelkIcon icon;
} kNamedIcons[] = {
    {"facebook", viFacebook},
    {"twitter", viTwitter},
    {"linkedin", viLinkedIn},
};

// Draws in design units on a painter already scaled from the grid to device pixels.
class TIconPainter {
 public:
  // pixelsPerUnit is how many device pixels one design unit covers; Render passes the smaller of
  // the two axis scales.
  TIconPainter(QPainter& painter, qreal pixelsPerUnit) : p(painter), fPixelsPerUnit(pixelsPerUnit) {}

  // A stroke of about `units` design units, rounded to whole device pixels (at least one).
  qreal Stroke(qreal units) const {
    // Example: a 16-pixel icon has 16/24 ≈ 0.667 pixels per unit, so 2 units is 1.33 pixels,
    // rounds to 1 and comes back as 1.5 units; at 48 pixels the same 2 units stay 4 pixels.
    const qreal pixels = std::max<qreal>(1.0, std::round(units * fPixelsPerUnit));
    return pixels / fPixelsPerUnit;
  }

  // A coordinate across an axis-parallel line of that stroke, moved to where the line
  // covers whole pixels: odd pixel widths centre on a pixel, even ones on a pixel edge.
  qreal Snap(qreal units, qreal strokeUnits) const {
    // Example: at 0.667 pixels per unit a 2-unit stroke is 1 pixel wide (odd), and coordinate 12
    // is 8 pixels, moved to 8.5 so the line fills pixel 8 exactly instead of half of pixels 7 and
    // 8.
    const qreal width = std::max<qreal>(1.0, std::round(strokeUnits * fPixelsPerUnit));
    const qreal pixels = units * fPixelsPerUnit;
    const qreal snapped =
        (int(width) % 2 == 1) ? std::floor(pixels) + 0.5 : std::round(pixels);
    return snapped / fPixelsPerUnit;
  }

  QPen OutlinePen(qreal units, const QColor& color = kWhite) const {
    QPen pen(color, Stroke(units));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
  }

  // Outline clears the brush so the shape's inside stays unpainted; Fill clears the pen so a
  // filled edge gains no stroke. p is public so drawings can set their own pens and transforms.
  void Outline(const QPainterPath& path, qreal units = 2.0, const QColor& color = kWhite) {
    p.setPen(OutlinePen(units, color));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  }

  void Fill(const QPainterPath& path, const QBrush& brush) {
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawPath(path);
  }

  QPainter& p;

 private:
  qreal fPixelsPerUnit;
};

// Ten points alternate between the outer and inner radius, 36 degrees apart, starting at -90
// degrees, which is straight up since y grows downward, so the first point is the top tip.
QPainterPath StarPath(QPointF centre, qreal outer, qreal inner) {
  QPainterPath path;
  for (int i = 0; i < 10; ++i) {
    const qreal radius = (i % 2 == 0) ? outer : inner;
    const qreal angle = qDegreesToRadians(-90.0 + 36.0 * i);
    const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    if (i == 0)
      path.moveTo(point);
    else
      path.lineTo(point);
  }
  path.closeSubpath();
  return path;
}

// Two mirrored halves around x = 12: the point at the bottom (12, 21) and the notch at the top
// (12, 6.2).
QPainterPath HeartPath() {
  QPainterPath path;
  path.moveTo(12, 21);
  path.cubicTo(9.5, 18.8, 2.2, 14.2, 2.2, 8.6);
  path.cubicTo(2.2, 5.3, 4.6, 3.2, 7.3, 3.2);
  path.cubicTo(9.4, 3.2, 11.1, 4.4, 12, 6.2);
  path.cubicTo(12.9, 4.4, 14.6, 3.2, 16.7, 3.2);
  path.cubicTo(19.4, 3.2, 21.8, 5.3, 21.8, 8.6);
  path.cubicTo(21.8, 14.2, 14.5, 18.8, 12, 21);
  path.closeSubpath();
  return path;
}

// The thumb-up hand; the thumb-down picture is the same hand turned half a circle.
// lightFromTop keeps the light falling from above when the hand is drawn turned over.
void DrawThumb(TIconPainter& ip, const QColor& color, bool lightFromTop) {
  QPainterPath hand;
  hand.moveTo(8.2, 10.2);
  hand.lineTo(11.6, 3.6);
  hand.cubicTo(12.3, 2.3, 14.6, 2.4, 14.9, 4.3);
  hand.cubicTo(15.1, 5.5, 14.8, 7.0, 14.3, 8.8);
  hand.lineTo(19.6, 8.8);
  hand.cubicTo(21.0, 8.8, 22.1, 10.1, 21.7, 11.5);
  hand.lineTo(19.9, 19.3);
  hand.cubicTo(19.6, 20.4, 18.7, 21.1, 17.6, 21.1);
  hand.lineTo(8.2, 21.1);
  hand.closeSubpath();

  QPainterPath cuff;
  cuff.addRoundedRect(QRectF(2.2, 10.2, 4.3, 10.9), 1.0, 1.0);

  // The gradient turns with the painter, so when the thumb-down picture rotates the hand half a
  // circle, swapping the stops keeps the lighter end at the top on screen.
  QLinearGradient shade(0, 2, 0, 22);
  shade.setColorAt(lightFromTop ? 0 : 1, color.lighter(118));
  shade.setColorAt(lightFromTop ? 1 : 0, color.darker(112));
  ip.Fill(hand, shade);
  ip.Fill(cuff, shade);
  // Finger creases, faint enough to vanish at 16 pixels yet shape the hand at 48.
  QPen crease(QColor(0, 0, 0, 60), ip.Stroke(0.8));
  crease.setCapStyle(Qt::RoundCap);
  ip.p.setPen(crease);
  ip.p.drawLine(QPointF(15.6, 12.8), QPointF(20.9, 12.8));
  ip.p.drawLine(QPointF(15.6, 16.3), QPointF(20.1, 16.3));
}

void DrawFolder(TIconPainter& ip) {
  QPainterPath back;
  back.moveTo(2.5, 18.5);
  back.lineTo(2.5, 5.8);
  back.quadTo(2.5, 4.5, 3.8, 4.5);
  back.lineTo(8.8, 4.5);
  back.lineTo(10.8, 6.8);
  back.lineTo(19.8, 6.8);
  back.quadTo(21.2, 6.8, 21.2, 8.2);
  back.lineTo(21.2, 9.5);
  // The back is outlined first; the front is then washed and outlined over it, so its upper edge
  // hides the back's lower lines.
  ip.Outline(back, 1.9);

  QPainterPath front;
  front.moveTo(2.5, 18.5);
  front.lineTo(5.0, 10.6);
  front.quadTo(5.4, 9.5, 6.6, 9.5);
  front.lineTo(21.6, 9.5);
  front.quadTo(22.7, 9.5, 22.4, 10.6);
  front.lineTo(20.3, 18.2);
  front.quadTo(20.0, 19.3, 18.9, 19.3);
  front.lineTo(3.4, 19.3);
  front.quadTo(2.5, 19.3, 2.5, 18.5);
  QColor wash = kWhite;
  // 55 of 255 gives a faint translucent fill that sets the front apart from the back.
  wash.setAlpha(55);
  ip.Fill(front, wash);
  ip.Outline(front, 1.9);
}

void DrawExif(TIconPainter& ip) {
  QPainterPath ring;
  ring.addEllipse(QPointF(12, 12), 9.6, 9.6);
  ip.Outline(ring, 1.9);
  QPainterPath dot;
  dot.addEllipse(QPointF(12, 7.4), 1.45, 1.45);
  ip.Fill(dot, kWhite);
  QPainterPath stem;
  // The stem is vertical, so its x is snapped for its own 2.4-unit width to keep it sharp at small
  // sizes.
  const qreal x = ip.Snap(12, 2.4);
  stem.moveTo(x, 10.8);
  stem.lineTo(x, 17.0);
  ip.Outline(stem, 2.4);
}

void DrawSort(TIconPainter& ip) {
  QPainterPath bars;
  const qreal lengths[3] = {13, 10.5, 8};
  for (int i = 0; i < 3; ++i) {
    // Bars at y 6, 12 and 18 ending at x 13, 10.5 and 8, each snapped to whole pixels for the
    // 2-unit stroke.
    const qreal y = ip.Snap(6 + 6 * i, 2.0);
    bars.moveTo(3, y);
    bars.lineTo(lengths[i], y);
  }
  ip.Outline(bars, 2.0);
  QPainterPath arrow;
  // Shaft and head are one path, so they share one pen and join with round ends.
  const qreal x = ip.Snap(18, 2.0);
  arrow.moveTo(x, 4.5);
  arrow.lineTo(x, 19.5);
  arrow.moveTo(x - 3.5, 16);
  arrow.lineTo(x, 19.5);
  arrow.lineTo(x + 3.5, 16);
  ip.Outline(arrow, 2.0);
}

QPainterPath FunnelPath() {
  QPainterPath funnel;
  funnel.moveTo(3.6, 4.2);
  funnel.lineTo(20.4, 4.2);
  funnel.quadTo(21.4, 4.2, 20.8, 5.1);
  funnel.lineTo(14.2, 12.8);
  funnel.lineTo(14.2, 19.4);
  funnel.lineTo(9.8, 21.0);
  funnel.lineTo(9.8, 12.8);
  funnel.lineTo(3.2, 5.1);
  funnel.quadTo(2.6, 4.2, 3.6, 4.2);
  funnel.closeSubpath();
  return funnel;
}

void DrawFilter(TIconPainter& ip, bool active) {
  const QPainterPath funnel = FunnelPath();
  if (active) {
    // A filled amber funnel: whoever looks at the toolbar sees that pictures are hidden.
    ip.Fill(funnel, kAmber);
    // A thin stroke in the same amber rounds the filled funnel's corners.
    ip.Outline(funnel, 1.2, kAmber);
  } else {
    ip.Outline(funnel, 1.9);
  }
}

void DrawHistory(TIconPainter& ip) {
  // A clock face whose rim turns back into an arrow: "what happened before".
  const QPointF centre(12.5, 12);
  const qreal radius = 8.6;
  QPainterPath rim;
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  // Qt counts arc angles counter-clockwise, so the -290 sweep runs clockwise from 160 to 230
  // degrees, leaving a 70-degree gap at the left where the arrow head sits.
  rim.arcMoveTo(box, 160);
  rim.arcTo(box, 160, -290);
  ip.Outline(rim, 1.9);

  QPainterPath head;
  const qreal a = qDegreesToRadians(160.0);
  // Arc angles treat y as pointing up, so the sine is subtracted to find the rim's start point on
  // the painter's downward y axis.
  const QPointF tip(centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a));
  head.moveTo(tip.x() - 3.4, tip.y() - 1.2);
  head.lineTo(tip.x() + 0.2, tip.y() + 2.9);
  head.lineTo(tip.x() + 3.0, tip.y() - 1.6);
  ip.Outline(head, 1.9);

  QPainterPath hands;
  hands.moveTo(12.5, 7.6);
  hands.lineTo(12.5, 12.3);
  hands.lineTo(15.6, 14.4);
  ip.Outline(hands, 1.9);
}

void DrawOptions(TIconPainter& ip) {
  const QPointF centre(12, 12);
  const int teeth = 8;
  const qreal outer = 10.2, body = 7.6;
  QPainterPath gear;
  // Eight teeth 45 degrees apart; each spans 31 degrees at its root (±15.5) and 19 at its tip
  // (±9.5), leaving 14 degrees of root between teeth.
  for (int i = 0; i < teeth; ++i) {
    const qreal mid = 360.0 / teeth * i;
    // Each tooth is a little narrower at its tip than at its root.
    const qreal angles[4] = {mid - 15.5, mid - 9.5, mid + 9.5, mid + 15.5};
    const qreal radii[4] = {body, outer, outer, body};
    for (int k = 0; k < 4; ++k) {
      const qreal r = qDegreesToRadians(angles[k]);
      const QPointF point(centre.x() + radii[k] * std::cos(r), centre.y() + radii[k] * std::sin(r));
      if (i == 0 && k == 0)
        gear.moveTo(point);
      else
        gear.lineTo(point);
    }
    const qreal next = qDegreesToRadians(mid + 360.0 / teeth - 15.5);
    const qreal from = qDegreesToRadians(mid + 15.5);
    // The root between two teeth follows the body circle.
    for (int s = 1; s <= 3; ++s) {
      const qreal r = from + (next - from) * s / 4.0;
      gear.lineTo(centre.x() + body * std::cos(r), centre.y() + body * std::sin(r));
    }
  }
  gear.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(centre, 3.3, 3.3);
  // Subtracting the hole leaves it transparent, so whatever lies behind the icon shows through it.
  ip.Fill(gear.subtracted(hole), kWhite);
}

void DrawRatings(TIconPainter& ip) {
  for (int row = 0; row < 3; ++row) {
    const qreal y = 5.5 + 6.5 * row;
    // Only the top row's star is amber; the middle row's line is shorter (to 18.5 instead of 21).
    ip.Fill(StarPath(QPointF(5.2, y + 0.3), 3.6, 1.6), row == 0 ? kAmber : kWhite);
    QPainterPath line;
    const qreal lineY = ip.Snap(y + 0.3, 2.0);
    line.moveTo(11, lineY);
    line.lineTo(row == 1 ? 18.5 : 21, lineY);
    ip.Outline(line, 2.0);
  }
}

void DrawAbout(TIconPainter& ip) {
  QPainterPath ring;
  ring.addEllipse(QPointF(12, 12), 9.6, 9.6);
  ip.Outline(ring, 1.9);
  QPainterPath hook;
  hook.moveTo(9.2, 9.4);
  hook.cubicTo(9.2, 7.6, 10.5, 6.4, 12.1, 6.4);
  hook.cubicTo(13.8, 6.4, 15.0, 7.6, 15.0, 9.1);
  hook.cubicTo(15.0, 11.3, 12.1, 11.6, 12.1, 13.9);
  ip.Outline(hook, 2.1);
  QPainterPath dot;
  dot.addEllipse(QPointF(12.1, 17.3), 1.4, 1.4);
  ip.Fill(dot, kWhite);
}

void DrawLocation(TIconPainter& ip) {
  // A map pin: a drop standing on its point, with a hole.
  QPainterPath pin;
  pin.moveTo(12, 22.5);
  pin.cubicTo(9.5, 18.5, 5.0, 13.6, 5.0, 9.0);
  pin.cubicTo(5.0, 5.0, 8.1, 2.0, 12, 2.0);
  pin.cubicTo(15.9, 2.0, 19.0, 5.0, 19.0, 9.0);
  pin.cubicTo(19.0, 13.6, 14.5, 18.5, 12, 22.5);
  pin.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(QPointF(12, 9.0), 2.8, 2.8);
  ip.Fill(pin.subtracted(hole), kLocationRed);
}

void DrawPen(TIconPainter& ip) {
  ip.p.save();
  ip.p.translate(13.2, 10.8);
  ip.p.rotate(135);  // the point down to the left, onto the line
  // Along the x axis: eraser end at the left, the point at the right.
  QPainterPath body;
  body.addRoundedRect(QRectF(-5.2, -2.6, 10.4, 5.2), 0.6, 0.6);
  QPainterPath eraser;
  eraser.addRoundedRect(QRectF(-9.6, -2.6, 3.5, 5.2), 1.2, 1.2);
  QPainterPath tip;
  tip.moveTo(5.9, -2.6);
  tip.lineTo(10.2, 0);
  tip.lineTo(5.9, 2.6);
  tip.closeSubpath();
  ip.Fill(body, kWhite);
  ip.Fill(eraser, kWhite);
  ip.Fill(tip, kWhite);
  // Restoring drops the translation and rotation, so the line below is drawn in plain grid
  // coordinates.
  ip.p.restore();
  // The pen writes on a line.
  QPainterPath line;
  const qreal y = ip.Snap(21.2, 1.6);
  line.moveTo(3, y);
  line.lineTo(10, y);
  ip.Outline(line, 1.6);
}

void DrawVotes(TIconPainter& ip) {
  // A ballot with a tick going into the box's slot.
  QPainterPath paper;
  paper.addRoundedRect(QRectF(7.2, 2.6, 9.6, 10.6), 1.0, 1.0);
  ip.Fill(paper, kWhite);
  QPainterPath tick;
  tick.moveTo(9.4, 8.0);
  tick.lineTo(11.4, 10.0);
  tick.lineTo(14.8, 5.6);
  // Dark grey, since the tick lies on the white paper.
  QPen tickPen(QColor(60, 60, 60), ip.Stroke(1.6));
  tickPen.setCapStyle(Qt::RoundCap);
  tickPen.setJoinStyle(Qt::RoundJoin);
  ip.p.setPen(tickPen);
  ip.p.setBrush(Qt::NoBrush);
  ip.p.drawPath(tick);

  QPainterPath box;
  box.moveTo(3.0, 13.0);
  box.lineTo(21.0, 13.0);
  box.lineTo(21.0, 19.6);
  box.quadTo(21.0, 21.2, 19.4, 21.2);
  box.lineTo(4.6, 21.2);
  box.quadTo(3.0, 21.2, 3.0, 19.6);
  box.closeSubpath();
  // The box is filled after the paper and overlaps its bottom edge by 0.2 units, so the ballot
  // appears to enter the box.
  ip.Fill(box, kWhite);
  // The slot: a dark line across the lid into which the ballot goes.
  QPen slot(QColor(60, 60, 60), ip.Stroke(1.2));
  slot.setCapStyle(Qt::RoundCap);
  ip.p.setPen(slot);
  ip.p.drawLine(QPointF(6.5, 15.2), QPointF(17.5, 15.2));
}

void DrawHeart(TIconPainter& ip) {
  QLinearGradient shade(0, 3, 0, 21);
  shade.setColorAt(0, kHeartRed.lighter(115));
  shade.setColorAt(1, kHeartRed.darker(110));
  ip.Fill(HeartPath(), shade);
}

void DrawStar(TIconPainter& ip) {
  // The centre sits a little below 12, balancing the star's weight, which lies below its top
  // point.
  const QPainterPath star = StarPath(QPointF(12, 12.9), 10.4, 4.3);
  ip.Fill(star, kAmber);
  // A stroke of the same colour rounds the points a little.
  ip.Outline(star, 1.3, kAmber);
}

// On the 36 x 64 grid.
void DrawArrow(TIconPainter& ip, bool left) {
  QPainterPath shape;
  // On the 36 x 64 grid: a translucent dark backing with a faint white rim, so the chevron reads
  // over any picture.
  shape.addRoundedRect(QRectF(1, 1, 34, 62), 8, 8);
  ip.Fill(shape, QColor(0, 0, 0, 110));
  ip.Outline(shape, 1.0, QColor(255, 255, 255, 50));
  QPainterPath chevron;
  // The chevron's point lies at x 13 for the left arrow and at x 23 for the right one, so the two
  // mirror each other about x = 18.
  if (left) {
    chevron.moveTo(21.5, 20);
    chevron.lineTo(13, 32);
    chevron.lineTo(21.5, 44);
  } else {
    chevron.moveTo(14.5, 20);
    chevron.lineTo(23, 32);
    chevron.lineTo(14.5, 44);
  }
  ip.Outline(chevron, 3.6, QColor(255, 255, 255, 235));
}

void DrawApp(TIconPainter& ip) {
  QPainterPath tile;
  tile.addRoundedRect(QRectF(1, 1, 22, 22), 5, 5);
  QLinearGradient sky(0, 1, 0, 23);
  sky.setColorAt(0, QColor(255, 176, 38));
  sky.setColorAt(1, QColor(214, 52, 72));
  ip.Fill(tile, sky);
  // A white glow fading out from the upper left over the orange-to-red tile.
  QRadialGradient glow(QPointF(8, 5), 16);
  glow.setColorAt(0, QColor(255, 255, 255, 70));
  glow.setColorAt(1, QColor(255, 255, 255, 0));
  ip.Fill(tile, glow);
  const QPainterPath star = StarPath(QPointF(12, 12.8), 8.4, 3.6);
  // A dark translucent copy 0.6 units lower is a shadow under the white star drawn next.
  ip.Fill(star.translated(0, 0.6), QColor(120, 20, 30, 80));
  ip.Fill(star, Qt::white);
  ip.Outline(star, 0.9, Qt::white);
}

// The sharing pictures: a tile in the service's colour carrying a white letter, drawn with
// flat-ended strokes so the letters keep square ends.
void DrawShareTile(TIconPainter& ip, const QColor& color) {
  QPainterPath tile;
  tile.addRoundedRect(QRectF(1, 1, 22, 22), 4.5, 4.5);
  ip.Fill(tile, color);
}

QPen LetterPen(TIconPainter& ip, qreal units) {
  QPen pen(Qt::white, ip.Stroke(units));
  // Flat caps keep the letters' stroke ends square, unlike the round caps of the outline icons.
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

void DrawLetters(TIconPainter& ip, const QPainterPath& strokes, qreal units) {
  ip.p.setPen(LetterPen(ip, units));
  ip.p.setBrush(Qt::NoBrush);
  ip.p.drawPath(strokes);
}

void DrawFacebook(TIconPainter& ip) {
  DrawShareTile(ip, kFacebookBlue);
  QPainterPath f;
  f.moveTo(17.2, 5.4);
  f.lineTo(15.6, 5.4);
  f.cubicTo(13.6, 5.4, 12.6, 6.5, 12.6, 8.6);
  f.lineTo(12.6, 19.4);
  // A separate subpath draws the f's crossbar without a line back from the stem.
  f.moveTo(9.2, 11.4);
  f.lineTo(16.6, 11.4);
  DrawLetters(ip, f, 2.8);
}

void DrawTwitter(TIconPainter& ip) {
  DrawShareTile(ip, kTwitterBlue);
  QPainterPath t;
  t.moveTo(10.6, 4.8);
  t.lineTo(10.6, 15.2);
  t.cubicTo(10.6, 17.4, 11.7, 18.6, 13.8, 18.6);
  t.lineTo(16.4, 18.6);
  t.moveTo(7.4, 9.4);
  t.lineTo(16.0, 9.4);
  DrawLetters(ip, t, 2.6);
}

// An open box on the service's blue tile.
void DrawDropbox(TIconPainter& ip) {
  DrawShareTile(ip, kDropboxBlue);
  QPainterPath box;
  // The rectangle is the box; the two loose strokes from its top corners are the open flaps.
  box.moveTo(6.5, 10.5);
  box.lineTo(6.5, 17.5);
  box.lineTo(17.5, 17.5);
  box.lineTo(17.5, 10.5);
  box.closeSubpath();
  box.moveTo(6.5, 10.5);
  box.lineTo(4.5, 6.5);
  box.moveTo(17.5, 10.5);
  box.lineTo(19.5, 6.5);
  DrawLetters(ip, box, 1.8);
}

void DrawLinkedIn(TIconPainter& ip) {
  DrawShareTile(ip, kLinkedInBlue);
  QPainterPath dot;
  // The i's dot is filled; the stems and the n's arch are strokes of the letter pen.
  dot.addEllipse(QPointF(7.4, 6.6), 1.65, 1.65);
  ip.Fill(dot, Qt::white);
  QPainterPath in;
  in.moveTo(7.4, 9.6);
  in.lineTo(7.4, 18.8);
  in.moveTo(11.6, 9.6);
  in.lineTo(11.6, 18.8);
  in.moveTo(11.6, 13.2);
  in.cubicTo(11.6, 10.9, 13.1, 9.6, 15.0, 9.6);
  in.cubicTo(17.0, 9.6, 18.2, 10.9, 18.2, 13.2);
  in.lineTo(18.2, 18.8);
  DrawLetters(ip, in, 2.5);
}

void Draw(TIconPainter& ip, TVelkIcon which) {
  switch (which) {
    case viFolder: DrawFolder(ip); break;
    case viExif: DrawExif(ip); break;
    case viSort: DrawSort(ip); break;
    case viFilter: DrawFilter(ip, false); break;
    case viFilterActive: DrawFilter(ip, true); break;
    case viHistory: DrawHistory(ip); break;
    case viOptions: DrawOptions(ip); break;
    case viRatings: DrawRatings(ip); break;
    case viAbout: DrawAbout(ip); break;
    case viPen: DrawPen(ip); break;
    case viThumbUp: DrawThumb(ip, kThumbGreen, true); break;
    case viThumbDown:
      // Translating by (24, 24) and turning 180 degrees maps (x, y) to (24 − x, 24 − y), so the
      // hand turned over still lands inside the same 24 x 24 square.
      ip.p.translate(24, 24);
      ip.p.rotate(180);
      DrawThumb(ip, kThumbRed, false);
      break;
    case viVotes: DrawVotes(ip); break;
    case viHeart: DrawHeart(ip); break;
    case viStar: DrawStar(ip); break;
    case viArrowLeft: DrawArrow(ip, true); break;
    case viArrowRight: DrawArrow(ip, false); break;
    case viLocation: DrawLocation(ip); break;
    case viFacebook: DrawFacebook(ip); break;
    case viTwitter: DrawTwitter(ip); break;
    case viLinkedIn: DrawLinkedIn(ip); break;
    case viDropbox: DrawDropbox(ip); break;
    case viApp: DrawApp(ip); break;
  }
}

bool IsArrow(TVelkIcon which) { return which == viArrowLeft || which == viArrowRight; }

// Example: an arrow of size 20 at ratio 2 is 11 x 20 logical, 22 x 40 device pixels; the scales
// are 22/36 ≈ 0.611 and 40/64 = 0.625, and strokes use the smaller.
QPixmap Render(TVelkIcon which, int size, qreal ratio) {
  const QSize logical = VelkIconSize(which, size);
  const QSize device(std::max(1, qRound(logical.width() * ratio)),
                     std::max(1, qRound(logical.height() * ratio)));
  // Filled transparent so that everything the drawing leaves untouched stays see-through.
  QImage image(device, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF grid = IsArrow(which) ? QSizeF(36, 64) : QSizeF(24, 24);
    const qreal sx = device.width() / grid.width();
    const qreal sy = device.height() / grid.height();
    painter.scale(sx, sy);
    TIconPainter ip(painter, std::min(sx, sy));
    Draw(ip, which);
  }
  QPixmap pixmap = QPixmap::fromImage(std::move(image));
  // With the ratio set, the pixmap reports its logical size, and a high-density screen shows it at
  // full sharpness.
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

}  // namespace

QSize VelkIconSize(TVelkIcon which, int size) {
  // Arrows keep the 36 : 64 shape of their grid: size 64 gives 36 x 64, size 20 gives 11 x 20.
  if (IsArrow(which)) return QSize(std::max(1, qRound(size * 36.0 / 64.0)), size);
  return QSize(size, size);
}

QPixmap VelkIcon(TVelkIcon which, int size, qreal devicePixelRatio) {
  // A size below one or an icon outside the enum gives a null pixmap; a ratio that is not above
  // zero, NaN included, counts as 1.
  if (size < 1 || which < 0 || which >= kVelkIconCount) return {};
  if (!(devicePixelRatio > 0)) devicePixelRatio = 1.0;
  // Every picture drawn is kept for the rest of the run, keyed by icon, ratio and size.
  static QHash<quint64, QPixmap> cache;
  // The icon sits from bit 48, the ratio in hundredths in bits 24 to 47 (1.25 becomes 125) and the
  // size in the low 24 bits, so ratios less than 0.005 apart share one entry.
  const quint64 key = (quint64(which) << 48) | (quint64(qRound(devicePixelRatio * 100)) << 24) |
                      quint64(size & 0xFFFFFF);
  auto found = cache.constFind(key);
  if (found != cache.constEnd()) return *found;
  QPixmap pixmap = Render(which, size, devicePixelRatio);
  cache.insert(key, pixmap);
  return pixmap;
}

// Exact, case-sensitive match against kNamedIcons; any other name gives no value.
std::optional<TVelkIcon> VelkIconNamed(const QString& name) {
  for (const auto& named : kNamedIcons)
    if (name == QLatin1String(named.name)) return named.icon;
  return std::nullopt;
}
