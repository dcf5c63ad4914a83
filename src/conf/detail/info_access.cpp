#include "conf/detail/info_access.hpp"

#include <quoncore/file.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace quon {

bool info_value_is(const char *path, const char *key, size_t cbValue,
                   std::initializer_list<const char *> wanted) noexcept {
  // The largest switch buffer is 512 bytes; callers pass the size their
  // switch is read with, so a longer value fails the look-up and is no.
  char value[512] = {};
  if (cbValue > sizeof value) cbValue = sizeof value;
  if (QLIBCFileGetKeyValue(path, key, value, static_cast<int>(cbValue), 0) <= 0) return false;
  for (const char *w : wanted)
    if (std::strcmp(value, w) == 0) return true;
  return false;
}

int switch_is_yes(const char *path, const char *key) noexcept {
  // Five bytes hold "yes" in any case; a longer value fails the look-up.
  char value[5] = {};
  if (QLIBCFileGetKeyValue(path, key, value, sizeof value, 0) < 0) return 0;
  return ::strcasecmp(value, "yes") == 0 ? 1 : 0;
}

bool hex_mask_set(const char *path, const char *key) noexcept {
  char value[32] = {};
  if (QLIBCFileGetKeyValue(path, key, value, sizeof value, 0) <= 0) return false;
  return std::strtoull(value, nullptr, 16) != 0;
}

}  // namespace quon
