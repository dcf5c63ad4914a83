// Upper-casing UTF-8 text into a buffer of the caller's making, however much
// longer in bytes the upper-case form is.
#pragma once

#include <quoncore/common.h>
#include <quoncore/unicode.h>

#include <cstddef>
#include <cstdint>

#include "internal/outcome.hpp"

namespace quon {

// Upper-cases `text` into room(n), a buffer of n bytes that the caller makes
// (NULL: out of memory): first of `first` bytes and, when the form is longer,
// once more of its measured length plus one. An outcome: 0 with *len the
// form's length; `tooLong` when a room would not be an interface size;
// ERR_OUT_OF_MEMORY; ERR_UNICODE when the form changed length between the
// two calls; kRecorded when the upper-casing failed and recorded its own.
template <class Room>
int upper_utf8(const char *text, size_t first, int tooLong, Room &&room, size_t *len) noexcept {
  size_t n = first;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (n > static_cast<size_t>(INT32_MAX) - 1) return tooLong;
    char *out = room(n);
    if (out == nullptr) return ERR_OUT_OF_MEMORY;
    const int got = QLIBCUnicodeUTF8StrUpper(text, out, static_cast<int>(n));
    if (got < 0) return kRecorded;
    if (static_cast<size_t>(got) < n) {
      *len = static_cast<size_t>(got);
      return 0;
    }
    n = static_cast<size_t>(got) + 1;
  }
  return ERR_UNICODE;
}

}  // namespace quon
