#pragma once
// Memory made ready ahead of its first write. A fresh picture of tens of megabytes costs a
// page fault for every 4 KB when it is first written: a fifth of a camera JPEG's decode when
// the decoding thread takes them itself. A thread of its own asks the kernel to map the
// pages ahead of the writer (MADV_POPULATE_WRITE), which leaves their contents as they are,
// so writer and populator never touch the same data.

#include <atomic>
#include <cstddef>
#include <thread>

class TBackgroundPrefault {
public:
  // Starts at once, front to back; does nothing where the kernel cannot populate. The block
  // is not asked to come in 2 MB pages: where memory has been handed back to a virtual
  // machine's host, a fresh 2 MB page costs several times its 512 small ones (100 to 210 ms
  // for a 24-megapixel picture against 60 ms), and a long fault holds up every other
  // thread's mapping of memory meanwhile.
  TBackgroundPrefault(void* data, size_t size);
  ~TBackgroundPrefault();  // stops at the next chunk and waits
  TBackgroundPrefault(const TBackgroundPrefault&) = delete;
  TBackgroundPrefault& operator=(const TBackgroundPrefault&) = delete;

private:
  std::atomic<bool> fStop{false};
  std::thread fThread;
};
