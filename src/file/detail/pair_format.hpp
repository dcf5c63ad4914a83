// Caller-supplied pair formats ("%s=%s\n", "%s=\"%s\"\n", ...) are filled
// with exactly two strings, the key and the value. A format asking for any
// other argument would read past them (or, with %n, write through them), so
// every writer refuses such a format before touching a file.
#pragma once

#include <quoncore/common.h>

#include <cctype>
#include <cstring>

#include "internal/kv_syntax.hpp"

namespace quon {

inline constexpr const char kDefaultPairFormat[] = "%s=%s\n";

// True when every conversion is "%%" or a string conversion (flags, a digit
// width and a digit precision allowed) and at most two take an argument.
inline bool pair_format_is_safe(const char *fmt) noexcept {
  int strings = 0;
  for (const char *p = fmt; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == ' ' || *p == '+' || *p == '#' || *p == '0') ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '.') {
      ++p;
      while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    if (*p != 's' || ++strings > 2) return false;
  }
  return true;
}

// A pair format as the section writers take it: safe, and "%s", then '=',
// then "%s", then a line feed, each at or after the last.
inline bool pair_format_is_valid(const char *fmt) noexcept {
  const char *key = std::strstr(fmt, "%s");
  const char *eq = key != nullptr ? std::strchr(key, '=') : nullptr;
  const char *value = eq != nullptr ? std::strstr(eq, "%s") : nullptr;
  return value != nullptr && std::strchr(value, '\n') != nullptr && pair_format_is_safe(fmt);
}

// The format a key/value writer writes one pair with: the caller's, or the
// default for NULL, into *format once it asks for nothing but the key and the
// value and the pair reads back through the look-up. An outcome:
// ERR_BAD_FORMAT, or check_pair's.
inline int admit_pair(const char *callerFormat, const char *key, const char *value,
                      const char **format) noexcept {
  *format = callerFormat != nullptr ? callerFormat : kDefaultPairFormat;
  if (!pair_format_is_safe(*format)) return ERR_BAD_FORMAT;
  return kv::check_pair(*format, key, value, kv::Reader::KeyValue);
}

}  // namespace quon
