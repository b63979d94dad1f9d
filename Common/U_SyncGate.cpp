#include "Common/U_SyncGate.h"

#include "Common/U_PostToThread.h"

#include <QThread>

namespace {

struct TPendingStep {
  bool Finished = false;
  bool Ran = false;
};

}  // namespace

bool TSyncGate::Run(const std::shared_ptr<TSyncGate>& gate, QObject* context, std::function<void()> step) {
  // Asked first, before the context is touched: a worker let go at shutdown may outlive it.
  if (gate->Closed()) return false;
  if (QThread::currentThread() == context->thread()) {
    step();
    return true;
  }
  auto pending = std::make_shared<TPendingStep>();
  PostToThread(context, [gate, pending, step = std::move(step)] {
    // The gate is closed on this same thread, so the check cannot race with Close.
    const bool open = !gate->Closed();
    if (open) step();
    std::lock_guard lock(gate->fMutex);
    pending->Ran = open;
    pending->Finished = true;
    gate->fChanged.notify_all();
  });
  std::unique_lock lock(gate->fMutex);
  gate->fChanged.wait(lock, [&] { return pending->Finished || gate->fClosed; });
  return pending->Ran;
}

void TSyncGate::Close() {
  std::lock_guard lock(fMutex);
  fClosed = true;
  fChanged.notify_all();
}

bool TSyncGate::Closed() const {
  std::lock_guard lock(fMutex);
  return fClosed;
}
