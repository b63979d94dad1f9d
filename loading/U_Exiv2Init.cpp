#include "loading/U_Exiv2Init.h"

#include <exiv2/exiv2.hpp>
#include <mutex>

void InitExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
  });
}
