/*
 * Scales 96-dpi pixel sizes to a screen's density, and passes alert beeps to whatever handler the
 * application installed; a beep does nothing until one is set.
 */
#include "Common/U_Desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <cmath>
#include <cstdint>

int ScaleToDpi(int value, double dotsPerInch) {
  if (value <= 0 || dotsPerInch <= 0) return value;
  const long long scaled = std::llround(value * dotsPerInch / 96.0);
  // A result that does not fit an int falls back to the unscaled value; for example, 10 at 144 dpi
  // gives 15.
  if (scaled < 0 || scaled > INT32_MAX) return value;
  return static_cast<int>(scaled);
}

int ScaleToDpi(int value) {
  // Without a GUI application there is no screen, so the value stays unscaled.
  const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                              ? QGuiApplication::primaryScreen()
                              : nullptr;
  return ScaleToDpi(value, screen ? screen->logicalDotsPerInch() : 0.0);
}

namespace {
std::atomic<void (*)()> gBeepHandler{nullptr};
}

void MessageBeep() {
  if (auto handler = gBeepHandler.load()) handler();
}

void SetMessageBeepHandler(void (*handler)()) { gBeepHandler.store(handler); }
