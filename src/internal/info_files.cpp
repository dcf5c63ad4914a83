#include "internal/info_files.hpp"

#include <quoncore/file.h>

#include <cstring>

namespace quon {

bool factory_value_is(const char *key, size_t cbValue,
                      std::initializer_list<const char *> wanted) noexcept {
  // The largest switch buffer is 512 bytes; callers pass the size their
  // switch is read with, so a longer value fails the look-up and is no.
  char value[512] = {};
  if (cbValue > sizeof value) cbValue = sizeof value;
  if (QLIBCFileGetKeyValue(kFactoryInfoFile, key, value, static_cast<int>(cbValue), 0) <= 0)
    return false;
  for (const char *w : wanted)
    if (std::strcmp(value, w) == 0) return true;
  return false;
}

}  // namespace quon
