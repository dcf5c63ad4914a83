/*
 * Checks and quotes text for output: JSON strings, single-quoted shell words and shell variable
 * names. json_string copies ASCII itself and asks utf8_sequence about each byte from 0x80 up, so
 * its result is well-formed UTF-8 even when the input is not.
 */
#include <cstdio>
#include <string>

#include "quonctl.hpp"

namespace quonctl {

// Returns the length of the multi-byte character at i, or 0 if none is well formed there; ASCII
// also gives 0. The caller must keep i below s.size(), as the first byte is read unchecked.
size_t utf8_sequence(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) n = 3, lo = 0xA0;
  else if (c == 0xED) n = 3, hi = 0x9F;
  else if (c >= 0xE1 && c <= 0xEF) n = 3;
  else if (c == 0xF0) n = 4, lo = 0x90;
  else if (c == 0xF4) n = 4, hi = 0x8F;
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else return 0;
  // The length test must come first, since it keeps b(1) inside the text. ED A0 80 fails here:
  // after ED the second byte may not exceed 9F.
  if (i + n > s.size() || b(1) < lo || b(1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(k) < 0x80 || b(k) > 0xBF) return 0;
  return n;
}

namespace {
void escape(std::string &out, unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", c);
  out += buf;
}
}  // namespace

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t n = utf8_sequence(s, i);
      if (n == 0) {
        escape(out, c);
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) escape(out, c);
        else out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

std::string sh_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
    // reopens: a'b becomes 'a'\''b'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

bool shell_name(std::string_view s) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !letter(s[0])) return false;
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace quonctl
