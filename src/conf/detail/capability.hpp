// The shapes shared by the capability predicates: which test reads the
// switch, and how the answer is remembered. Each predicate owns its own
// remembered state; none is shared between two predicates.
#pragma once

#include <quoncore/info.h>

#include "conf/detail/info_access.hpp"
#include "conf/detail/remembered.hpp"

namespace quon {

// "yes" in any letter case in the factory file, evaluated once.
inline int once_switch(OnceAnswer &memory, const char *key) noexcept {
  return memory.get([key] { return QLIBCSupportGet(key); });
}

// The same, remembered in a tri-state word.
inline int tri_state_switch(TriStateAnswer &memory, const char *key) noexcept {
  return memory.get([key] { return QLIBCSupportGet(key); });
}

// Exactly "yes" (letter case included) in a buffer of cbValue bytes, once.
inline int once_exact_yes(OnceAnswer &memory, const char *key, size_t cbValue) noexcept {
  return memory.get([key, cbValue] { return factory_value_is(key, cbValue, {"yes"}) ? 1 : 0; });
}

}  // namespace quon
