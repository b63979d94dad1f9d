#pragma once
// The one way the program runs short background work (fast previews, thumbnail refreshes,
// the magnifier's larger picture, the precachers): each task runs on a thread of its own
// with a stop token, hands what it produced to the user-interface thread through a sync
// gate, and belongs to an owner that cancels it and waits for it, within a bound, when the
// owner goes. No task outlives its owner unawares.
//
// Threads: Start, Cancel, Wait and the destructor belong to the owner's (user-interface)
// thread; the work runs on the task's thread; Running may be asked from any thread.

#include "Common/U_SyncGate.h"

#include <QObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// What a running task may do besides its work: see whether it should stop, and run a
// step on the owner's thread.
class TTaskContext {
public:
  std::stop_token Stop;
  bool StopRequested() const { return Stop.stop_requested(); }
  // Runs step on the owner's thread and waits until it ran. False, with the step never
  // run, when the owner cancelled its tasks first.
  bool Deliver(std::function<void()> step) const;

private:
  friend class TBackgroundTasks;
  std::shared_ptr<TSyncGate> fGate;
  QObject* fContext = nullptr;
};

class TBackgroundTasks {
public:
  // context lives on the thread that receives deliveries; name names the task threads for
  // debuggers (at most 15 characters).
  TBackgroundTasks(QObject* context, const char* name);
  // Cancels and waits at most DefaultWaitMs for the tasks that are still running.
  ~TBackgroundTasks();
  TBackgroundTasks(const TBackgroundTasks&) = delete;
  TBackgroundTasks& operator=(const TBackgroundTasks&) = delete;

  static constexpr int DefaultWaitMs = 5000;

  void Start(std::function<void(const TTaskContext&)> work);
  // A task whose result goes to done on the owner's thread, unless it was cancelled.
  template <class R>
  void Run(std::function<R(const TTaskContext&)> work, std::function<void(R)> done) {
    Start([work = std::move(work), done = std::move(done)](const TTaskContext& task) {
      R result = work(task);
      if (!task.StopRequested()) task.Deliver([&] { done(std::move(result)); });
    });
  }

  // Tells the tasks running now to stop (the decode they run is aborted through their stop
  // callbacks); the owner stays open for new tasks, and what a stopped task still delivers
  // arrives only if it asks before noticing.
  void StopRunning();
  // At shutdown: tells every task to stop and releases those waiting for the owner's
  // thread; deliveries that have not started never run. Tasks started afterwards stop at
  // once.
  void Cancel();
  bool Cancelled() const { return fCancelled; }
  // Waits until every task has ended; false when some still ran after timeoutMs. Those
  // hold only their own shared state and are let go: later waits no longer count them.
  bool Wait(int timeoutMs);
  int Running() const;  // tasks let go included

private:
  struct TShared {
    mutable std::mutex Lock;
    std::condition_variable Ended;
    int Running = 0;
  };
  struct TTask {
    std::thread Thread;
    std::shared_ptr<bool> Finished;  // under TShared::Lock
    std::stop_source Stop;
  };
  void Reap();

  QObject* const fContext;
  const char* const fName;
  bool fCancelled = false;
  std::shared_ptr<TSyncGate> fGate = std::make_shared<TSyncGate>();
  std::shared_ptr<TShared> fShared = std::make_shared<TShared>();
  std::list<TTask> fTasks;
};
