#pragma once
// A lock padded to 128 bytes so that two locks never share a cache line: the fast-preview
// bookkeeping and the image loader each take one often from different threads.

#include <mutex>

class alignas(128) TFixedCriticalSection {
public:
  void Enter() { fMutex.lock(); }
  void Leave() { fMutex.unlock(); }
  bool TryEnter() { return fMutex.try_lock(); }
  // BasicLockable, so std::lock_guard and std::unique_lock work with it.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

private:
  std::mutex fMutex;  // alignas pads the object to a whole cache-line pair
};
static_assert(sizeof(TFixedCriticalSection) % 128 == 0);
