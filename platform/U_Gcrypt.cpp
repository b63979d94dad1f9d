#include "platform/U_Gcrypt.h"

#include <gcrypt.h>
#include <mutex>

void InitGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Another library of the process (libsecret) may have set up libgcrypt already; then
    // its choices stand.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
    gcry_check_version(nullptr);
    // Our keys live in ordinary memory anyway (Qt's byte arrays), so locked memory would
    // only add warnings where the limit for it is low.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}
