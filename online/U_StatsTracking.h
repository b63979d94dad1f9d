#pragma once
// Usage statistics: the events the program reports to its statistics service.
//
// The sender is not built yet: events are queued and kept (the last thousand), and a
// flush sends nothing.

#include <QList>
#include <QString>

struct TUsageEvent {
  QString Action;
  QString Label;
  int Value = 0;
};

// Sends one usage event at once, on the calling thread.
void SendEventNow(const QString& action, const QString& label = {}, int value = 0);
// Queues an event for the next flush. Safe from any thread.
void QueueEvent(const QString& action, const QString& label = {}, int value = 0);
void FlushEvents();
// The events queued so far, oldest first.
QList<TUsageEvent> PendingEvents();
void ClearPendingEvents();
