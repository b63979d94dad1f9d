/*
 * Polls every 5 ms for an active modal widget and hands the first one found to a callback, and
 * types keys into a dialog's focused widget.
 */
#include "support/ModalDialogs.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

void AnswerNextDialog(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      answer(w);
    }
  });
  timer->start();
}

void PressInDialog(QWidget* dialog, Qt::Key key) {
  (void)QTest::qWaitForWindowActive(dialog, 5000);
  QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
  QTest::keyClick(target, key);
}
