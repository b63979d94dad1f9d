#include "Common/U_ScreenCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
Qt::CursorShape Shape(TScreenCursor cursor) {
  switch (cursor) {
    case TScreenCursor::HourGlass: return Qt::WaitCursor;
    case TScreenCursor::AppStart: return Qt::BusyCursor;
    case TScreenCursor::Default: break;
  }
  return Qt::ArrowCursor;
}
}  // namespace

void SetScreenCursor(TScreenCursor cursor) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  // The wait indicator repeats its cursor every half second; the same cursor again is no
  // change (and no flicker).
  const QCursor* now = QGuiApplication::overrideCursor();
  if (cursor == TScreenCursor::Default ? !now : now && now->shape() == Shape(cursor)) return;
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  if (cursor != TScreenCursor::Default) QGuiApplication::setOverrideCursor(QCursor(Shape(cursor)));
}
