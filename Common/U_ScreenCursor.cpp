#include "Common/U_ScreenCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
TScreenCursor gCursor = TScreenCursor::Default;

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
  gCursor = cursor;
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  if (cursor != TScreenCursor::Default) QGuiApplication::setOverrideCursor(QCursor(Shape(cursor)));
}

TScreenCursor ScreenCursor() { return gCursor; }
