// Byte-string views of the string units.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quon {

inline constexpr std::string_view kWhiteSpace = " \t\n\r";

// Strip bytes of `set` at both ends.
inline std::string_view trim_set(std::string_view s, std::string_view set) noexcept {
  size_t b = s.find_first_not_of(set);
  if (b == std::string_view::npos) return s.substr(0, 0);
  size_t e = s.find_last_not_of(set);
  return s.substr(b, e - b + 1);
}

}  // namespace quon
