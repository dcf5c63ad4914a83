// The section syntax of sectioned configuration files: "[name]" opens a
// section, and the key=value lines after it belong to it until the next head.
// Lines are byte ranges here (a line may hold NUL bytes; the caller says how
// long it is).
#pragma once

#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

namespace quon::section {

// The name of a head line: the first byte is '[', and scanning back from the
// last byte over white space the first other byte is a ']' that is not the
// first byte. The name is everything between, untrimmed ("[a]b]" names
// "a]b", "[]" names the empty section).
inline std::optional<std::string_view> head_name(const char *line, size_t len) noexcept {
  if (len < 2 || line[0] != '[') return std::nullopt;
  size_t i = len - 1;
  while (i > 0 && std::isspace(static_cast<unsigned char>(line[i]))) --i;
  if (i == 0 || line[i] != ']') return std::nullopt;
  return std::string_view(line + 1, i - 1);
}

// Head match: '[', exactly the wanted name, ']', then only white space up to
// the line's end. "[ a ]" does not match "a".
inline bool head_matches(const char *line, size_t len, std::string_view name) noexcept {
  if (len < name.size() + 2 || line[0] != '[') return false;
  if (std::memcmp(line + 1, name.data(), name.size()) != 0 || line[name.size() + 1] != ']')
    return false;
  for (size_t i = name.size() + 2; i < len; ++i)
    if (!std::isspace(static_cast<unsigned char>(line[i]))) return false;
  return true;
}

}  // namespace quon::section
