#pragma once
// How a worker runs a step on the user-interface thread and waits for it. Unlike a
// blocking queued call, the wait ends when the gate is closed: the user-interface thread
// closes it before it waits for the workers at shutdown, so the two never wait for each
// other. A step that has not started when the gate closes never runs.

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class TSyncGate {
public:
  // Runs step on context's thread (at once when called there) and waits until it has run.
  // False when the gate was closed before the step could run; the step then never runs.
  // The step is dropped, too, when context is destroyed first.
  static bool Run(const std::shared_ptr<TSyncGate>& gate, QObject* context, std::function<void()> step);

  // Called on the context's thread. Steps already running finish; waiting ones give up.
  void Close();
  bool Closed() const;

private:
  mutable std::mutex fMutex;
  std::condition_variable fChanged;
  bool fClosed = false;
};
