// libcrypt, loaded at its first use (see internal/lazy_library.hpp): crypt_r
// for the rotor set-up (internal/rotor.hpp), which the record encoding and
// the sealing rotor call to build their tables. Without libcrypt it fails with errno
// ELIBACC, and the tables are not built (see their units for the code).
#include <cerrno>
#include <crypt.h>

#include "internal/lazy_library.hpp"
#include "internal/rotor.hpp"
#include "quon_build_settings.h"

namespace {

constexpr const char *kCryptNames[] = {"crypt_r"};
void *g_cryptSlots[1];
quon::dep::Library g_crypt(QUON_CRYPT_SONAME, kCryptNames, g_cryptSlots, 1);

}  // namespace

char *quon::rotor::crypt_r(const char *phrase, const char *salt, crypt_data *data) noexcept {
  auto *f = QUON_DEP_FN(g_crypt, 0, ::crypt_r);
  if (f != nullptr) return f(phrase, salt, data);
  errno = ELIBACC;
  return nullptr;
}
