#include "online/U_StatsTracking.h"

#include <mutex>

namespace {

constexpr qsizetype kKeptEvents = 1000;

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

QList<TUsageEvent>& Pending() {
  static QList<TUsageEvent> events;
  return events;
}

}  // namespace

void SendEventNow(const QString&, const QString&, int) {}

void QueueEvent(const QString& action, const QString& label, int value) {
  std::lock_guard g(Lock());
  Pending().append({action, label, value});
  if (Pending().size() > kKeptEvents) Pending().removeFirst();
}

void FlushEvents() {}

QList<TUsageEvent> PendingEvents() {
  std::lock_guard g(Lock());
  return Pending();
}

void ClearPendingEvents() {
  std::lock_guard g(Lock());
  Pending().clear();
}
