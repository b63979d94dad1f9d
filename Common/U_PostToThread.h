#pragma once
// A queued call: runs step later on context's thread (dropped when context goes first).
//
// The hand-over is also ordered by a process-wide lock. Qt's event queue synchronises with
// futexes that ThreadSanitizer cannot see, so every queued call with captured data looked
// like a race to it and hid the real ones; the lock makes the order visible and costs a
// moment per call.

#include <QObject>
#include <functional>

void PostToThread(QObject* context, std::function<void()> step);
