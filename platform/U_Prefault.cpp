#include "platform/U_Prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

// Small enough that the writer, which starts at the front too, is soon behind.
constexpr size_t kChunk = 2 * 1024 * 1024;

}  // namespace

TBackgroundPrefault::TBackgroundPrefault(void* data, size_t size) {
#if defined(MADV_POPULATE_WRITE)
  const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
  // Whole pages inside the block only: the partial ones at its ends are the writer's.
  const uintptr_t from = (uintptr_t(data) + page - 1) & ~(page - 1);
  const uintptr_t to = (uintptr_t(data) + size) & ~(page - 1);
  if (to <= from) return;
  fThread = std::thread([this, from, to] {
    for (uintptr_t at = from; at < to && !fStop.load(std::memory_order_relaxed); at += kChunk)
      if (madvise(reinterpret_cast<void*>(at), std::min<uintptr_t>(kChunk, to - at), MADV_POPULATE_WRITE) != 0)
        return;  // an older kernel, or no memory: the writer's own faults will do
  });
#else
  (void)data;
  (void)size;
#endif
}

TBackgroundPrefault::~TBackgroundPrefault() {
  fStop = true;
  if (fThread.joinable()) fThread.join();
}
