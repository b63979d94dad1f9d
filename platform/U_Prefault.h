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
  // Starts at once, front to back; does nothing where the kernel cannot populate.
  TBackgroundPrefault(void* data, size_t size);
  ~TBackgroundPrefault();  // stops at the next chunk and waits
  TBackgroundPrefault(const TBackgroundPrefault&) = delete;
  TBackgroundPrefault& operator=(const TBackgroundPrefault&) = delete;

private:
  std::atomic<bool> fStop{false};
  std::thread fThread;
};
