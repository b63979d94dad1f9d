#include "Common/U_PostToThread.h"

#include <mutex>

namespace {
std::mutex gHandOver;
}  // namespace

void PostToThread(QObject* context, std::function<void()> step) {
  const std::lock_guard guard(gHandOver);
  QMetaObject::invokeMethod(
      context,
      [step = std::move(step)] {
        // Taken and released at once: everything the poster wrote is ordered before here.
        { const std::lock_guard taken(gHandOver); }
        step();
      },
      Qt::QueuedConnection);
}
