// The loop of the string splitters: fields cut from a private copy.
#pragma once

#include <quoncore/container.h>
#include <quoncore/error.h>

#include <cstring>

#include "internal/outcome.hpp"
#include "internal/raii.hpp"

namespace quon {

// Pushes onto *pp every field that next(&cursor) cuts from a copy of `str`
// (the caller's text is never written), counting them in *count. An
// outcome: 0, ERR_OUT_OF_MEMORY for the copy, or kRecorded when a push
// failed (the list's own error stands).
template <class Next>
int push_fields(const char *str, SzList **pp, Next next, int *count) noexcept {
  MallocPtr<char> copy(strdup(str));
  if (!copy) return ERR_OUT_OF_MEMORY;
  *count = 0;
  char *cursor = copy.get();
  while (const char *field = next(&cursor)) {
    if (QLIBCSzListPush(pp, field) < 0) return kRecorded;
    ++*count;
  }
  return 0;
}

}  // namespace quon
