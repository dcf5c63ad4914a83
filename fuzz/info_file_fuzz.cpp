// Information files from outside: the switch tests of the capability
// predicates must never read out of bounds, and the independent readers of
// the same switch must agree with each other.
#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "conf/detail/info_access.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const size_t cb = 1 + data[0] % 64;  // small buffers reach the does-not-fit path
  auto parts = quon_fuzz::split(data + 1, size - 1);
  quon_fuzz::MemFile file(reinterpret_cast<const uint8_t *>(parts.tail.data()), parts.tail.size());
  if (!file.ok()) return 0;
  const char *path = file.path();
  const char *key = parts.head.c_str();

  // "yes" in any case through the look-up and through the value check.
  const int yes = quon::switch_is_yes(path, key);
  const int checked = QLIBCFileCheckKeyValue(path, key, "yes", 0);
  if (yes != 0 && yes != 1) std::abort();
  if (yes != checked) std::abort();
  // Exactly "yes" is also "yes" in any case.
  if (quon::info_value_is(path, key, cb, {"yes"}) && yes != 1) std::abort();
  // A listed value must be the whole value, whatever the buffer.
  if (quon::info_value_is(path, key, cb, {"hvx64", "nexthvx64", "hvcloud"})) {
    char out[64];
    if (QLIBCFileGetKeyValue(path, key, out, sizeof out, 0) <= 0) std::abort();
    if (std::strcmp(out, "hvx64") && std::strcmp(out, "nexthvx64") && std::strcmp(out, "hvcloud"))
      std::abort();
  }
  quon::hex_mask_set(path, key);
  return 0;
}
