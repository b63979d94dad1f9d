/*
 * Runs each task on its own named thread with a stop token, counting it in state shared with that
 * thread. The owner can wait on that count, and the next Start reaps threads that have ended. Wait
 * detaches the tasks that outlast it.
 */
#include "Common/U_BackgroundTask.h"

#include "Common/U_DebugLog.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

bool TTaskContext::Deliver(std::function<void()> step) const {
  // A stop already requested skips the gate, so a stopped task never waits on the owner's thread.
  if (StopRequested()) return false;
  return TSyncGate::Run(fGate, fContext, std::move(step));
}

TBackgroundTasks::TBackgroundTasks(QObject* context, const char* name) : fContext(context), fName(name) {}

TBackgroundTasks::~TBackgroundTasks() {
  Cancel();
  Wait(DefaultWaitMs);
}

void TBackgroundTasks::Start(std::function<void(const TTaskContext&)> work) {
  Reap();
  std::stop_source stop;
  // After Cancel, every new task starts already stopped.
  if (fCancelled) stop.request_stop();
  TTaskContext context;
  context.Stop = stop.get_token();
  context.fGate = fGate;
  context.fContext = fContext;
  auto finished = std::make_shared<bool>(false);
  {
    const std::lock_guard guard(fShared->Lock);
    // Counted before the thread exists, so Running never misses a task that has not yet begun.
    ++fShared->Running;
  }
  // The thread holds the shared state, never the owner: one that was let go at shutdown
  // touches nothing that is gone.
  std::thread thread([shared = fShared, finished, context = std::move(context), work = std::move(work),
                      name = fName] {
    pthread_setname_np(pthread_self(), name);
    work(context);
    // finished and the count change under the lock before the notify, so Wait's predicate sees
    // both together.
    const std::lock_guard guard(shared->Lock);
    *finished = true;
    --shared->Running;
    shared->Ended.notify_all();
  });
  fTasks.push_back({std::move(thread), std::move(finished), std::move(stop)});
}

void TBackgroundTasks::Reap() {
  const std::lock_guard guard(fShared->Lock);
  for (auto it = fTasks.begin(); it != fTasks.end();) {
    if (*it->Finished) {
      it->Thread.join();  // it has left its work; the join only collects it
      it = fTasks.erase(it);
    } else {
      ++it;
    }
  }
}

void TBackgroundTasks::StopRunning() {
  for (TTask& task : fTasks) task.Stop.request_stop();
}

void TBackgroundTasks::Cancel() {
  fCancelled = true;
  StopRunning();
  fGate->Close();
}

bool TBackgroundTasks::Wait(int timeoutMs) {
  bool all;
  {
    std::unique_lock lock(fShared->Lock);
    // Tasks let go earlier are no longer waited for.
    all = fShared->Ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      return std::all_of(fTasks.begin(), fTasks.end(), [](const TTask& task) { return *task.Finished; });
    });
  }
  Reap();
  if (!all) {
    DebugLog(QStringLiteral("%1 task(s) of \"%2\" did not end in time").arg(fTasks.size()).arg(QLatin1String(fName)));
    // Detaching lets the destructor return; each detached thread keeps only the shared state and
    // its own copies.
    for (TTask& task : fTasks) task.Thread.detach();
    fTasks.clear();
  }
  return all;
}

int TBackgroundTasks::Running() const {
  const std::lock_guard guard(fShared->Lock);
  return fShared->Running;
}
