#include <quoncore/crypt.h>

#include <cstdio>

#include "internal/obscured.hpp"
#include "quon_build_settings.h"

namespace {

// Kept scrambled so the banner does not show up as plain text in the library.
constexpr auto kBanner = quon::obscure(
    "libquoncore " QUON_VERSION_STRING
    " - core utility library of the storage appliance system - built " __DATE__);

}  // namespace

extern "C" QUON_API void QLIBCCopyright(void) {
  const quon::Revealed line(kBanner);
  std::printf("%s\n", line.c_str());
}
