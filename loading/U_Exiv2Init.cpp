#include "loading/U_Exiv2Init.h"

#include <exiv2/exiv2.hpp>
#include <mutex>

namespace {

// The XMP toolkit inside Exiv2 keeps global state; with this lock the loader, the
// precachers, the fast previews and the thumbnail maker may read metadata at the same time.
void LockXmpToolkit(void* data, bool lock) {
  auto* mutex = static_cast<std::recursive_mutex*>(data);
  if (lock)
    mutex->lock();
  else
    mutex->unlock();
}

}  // namespace

void InitExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    static std::recursive_mutex xmpLock;
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(LockXmpToolkit, &xmpLock);
  });
}
