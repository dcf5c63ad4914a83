// Byte-string views shared by the string and configuration-file units.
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

// The trim rule of keys and values: white space at both ends, then one pair
// of enclosing double quotes (nothing inside the quotes is trimmed).
inline std::string_view trim_space_quotes(std::string_view s) noexcept {
  s = trim_set(s, kWhiteSpace);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// Whether p lies inside [base, base+len] (the string and its terminator).
inline bool points_into(const char *p, const char *base, size_t len) noexcept {
  auto pv = reinterpret_cast<uintptr_t>(p), bv = reinterpret_cast<uintptr_t>(base);
  return pv >= bv && pv - bv <= len;
}

}  // namespace quon
