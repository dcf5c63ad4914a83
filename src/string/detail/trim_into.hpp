// Shared destination handling of the two trimmers.
#pragma once

#include <cstring>
#include <string_view>

#include "internal/within.hpp"

namespace quon {

// Writes `result` (a view into str) to the chosen destination. out NULL or
// equal to str: in place; out inside the string: refused (-1, nothing written).
inline int trim_into(char *str, size_t len, char *out, std::string_view result) noexcept {
  char *dest = str;
  if (out != nullptr && out != str) {
    if (within(str, len + 1, out)) return -1;  // the string or its terminator
    dest = out;
  }
  // memmove: in place the result moves to the front of its own string.
  std::memmove(dest, result.data(), result.size());
  dest[result.size()] = '\0';
  return static_cast<int>(result.size());
}

}  // namespace quon
