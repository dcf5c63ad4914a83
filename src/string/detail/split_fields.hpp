// The loop of the string splitters: fields cut from a private copy.
#pragma once

#include <quoncore/container.h>
#include <quoncore/error.h>

#include <cstring>

#include "internal/raii.hpp"

namespace quon {

// Pushes onto *pp every field that next(&cursor) cuts from a copy of `str`
// (the caller's text is never written). The count, or -1: ERR_OUT_OF_MEMORY
// recorded with `unit` for the copy; a failed push leaves the list's error.
template <class Next>
int push_fields(const char *unit, const char *str, SzList **pp, Next next) noexcept {
  MallocPtr<char> copy(strdup(str));
  if (!copy) {
    QLIBCErrSetEx(ERR_OUT_OF_MEMORY, unit, __LINE__);
    return -1;
  }
  int count = 0;
  char *cursor = copy.get();
  while (const char *field = next(&cursor)) {
    if (QLIBCSzListPush(pp, field) < 0) return -1;
    ++count;
  }
  return count;
}

}  // namespace quon
