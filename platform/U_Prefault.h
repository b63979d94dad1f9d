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
  // Starts at once, front to back; does nothing where the kernel cannot populate. With
  // hugePages the block asks for 2 MB pages: one fault instead of 512 where the kernel has
  // them, which a writer touching the block all over at once (a picture turned while it
  // decodes) needs most. Pictures should all ask alike: 4 KB pages freed among them split
  // the 2 MB ones, and each new large page then costs a compaction.
  TBackgroundPrefault(void* data, size_t size, bool hugePages = false);
  ~TBackgroundPrefault();  // stops at the next chunk and waits
  TBackgroundPrefault(const TBackgroundPrefault&) = delete;
  TBackgroundPrefault& operator=(const TBackgroundPrefault&) = delete;

private:
  std::atomic<bool> fStop{false};
  std::thread fThread;
};
