#include "app/panels/U_FloatingPanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>

namespace {

constexpr double kOpacity = 180.0 / 255.0;
const QColor kBorder(51, 51, 51);
constexpr int kRestMs = 300;  // no move or resize for this long ends one

}  // namespace

TFloatingPanel::TFloatingPanel(QWidget* owner, const QString& caption)
    : QWidget(owner, Flags(true)), fOwner(owner), fMoveEnd(new QTimer(this)) {
  setWindowTitle(caption);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setWindowOpacity(kOpacity);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  fMoveEnd->setSingleShot(true);
  fMoveEnd->setInterval(kRestMs);
  connect(fMoveEnd, &QTimer::timeout, this, [this] { ActivateOwner(); });
}

Qt::WindowFlags TFloatingPanel::Flags(bool framed) {
  Qt::WindowFlags flags = Qt::Tool | Qt::WindowDoesNotAcceptFocus;
  if (framed)
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  else
    flags |= Qt::FramelessWindowHint;
  return flags;
}

void TFloatingPanel::ShowWithoutActivating() {
  show();
  raise();
}

void TFloatingPanel::SetFramed(bool framed) {
  if (framed == fFramed) return;
  // Qt's geometry is the client area's: set again after the change, it stays where it was
  // on the screen whatever the frame around it measures.
  const QRect client = geometry();
  const bool visible = isVisible();
  setWindowFlags(Flags(framed));  // hides the window
  fFramed = framed;
  setGeometry(client);
  if (visible) ShowWithoutActivating();
  update();
  emit FrameChanged(framed);
}

void TFloatingPanel::DragBy(QWidget* child) { child->installEventFilter(this); }

bool TFloatingPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
          Press(static_cast<QMouseEvent*>(event));
          return true;
        }
        break;
      case QEvent::MouseMove:
        mouseMoveEvent(static_cast<QMouseEvent*>(event));
        return fDragging;
      case QEvent::MouseButtonRelease:
        if (fDragging) {
          mouseReleaseEvent(static_cast<QMouseEvent*>(event));
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFloatingPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    Press(event);
  else
    QWidget::mousePressEvent(event);
}

void TFloatingPanel::Press(QMouseEvent* event) {
  // The second press of a double press toggles the frame instead of moving.
  if (fLastPress.isValid() && fLastPress.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
    fLastPress.invalidate();
    SetFramed(!fFramed);
    return;
  }
  fLastPress.start();
  // The window manager moves the panel as if its caption were dragged; where it cannot, the
  // panel follows the mouse itself.
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  fDragging = true;
  fDragOffset = event->globalPosition().toPoint() - pos();
}

void TFloatingPanel::mouseMoveEvent(QMouseEvent* event) {
  if (fDragging && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - fDragOffset);
}

void TFloatingPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (!fDragging) return QWidget::mouseReleaseEvent(event);
  fDragging = false;
  ActivateOwner();
}

void TFloatingPanel::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (isVisible()) fMoveEnd->start();
}

void TFloatingPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (isVisible()) fMoveEnd->start();
}

void TFloatingPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Should a window manager activate the panel after all, the keys go back to the main
  // window, which acts on them only while it is the active one.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) ActivateOwner();
}

void TFloatingPanel::ActivateOwner() {
  if (fOwner && fOwner->isVisible() && !fOwner->isActiveWindow()) fOwner->activateWindow();
}

void TFloatingPanel::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (fFramed) return;
  QPainter painter(this);
  painter.setPen(kBorder);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
