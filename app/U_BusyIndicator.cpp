/*
 * Draws a spinning busy arc over a faint ring while active and stays hidden otherwise. A timer
 * advances the angle and repaints; SetActive starts or stops it together with visibility.
 */
#include "app/U_BusyIndicator.h"

#include <QPainter>
#include <QTimer>

TBusyIndicator::TBusyIndicator(QWidget* parent) : QWidget(parent), fTimer(new QTimer(this)) {
  fTimer->setInterval(50);
  connect(fTimer, &QTimer::timeout, this, [this] {
    // Twelve steps of 30 degrees at 50 ms each make one turn every 600 ms.
    fAngle = (fAngle + 30) % 360;
    update();
  });
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  hide();
}

void TBusyIndicator::SetActive(bool active) {
  if (active) {
    fTimer->start();
    show();
  } else {
    fTimer->stop();
    hide();
  }
}

void TBusyIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int side = std::min(width(), height()) - 4;
  const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
  p.setPen(QPen(QColor(255, 255, 255, 60), 2.5));
  p.drawEllipse(box);
  p.setPen(QPen(QColor(255, 255, 255, 220), 2.5, Qt::SolidLine, Qt::RoundCap));
  // Qt measures arcs in sixteenths of a degree, counter-clockwise, so a growing negative start
  // turns the 100-degree arc clockwise.
  p.drawArc(box, -fAngle * 16, 100 * 16);
}
