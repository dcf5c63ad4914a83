// The key/value line syntax shared by every configuration-file unit: comment,
// key and value of a line, without allocating or changing the line.
//
// Lines are C strings here (an embedded NUL ends the line, as it does for
// every string operation of the library).
#pragma once

#include <cstring>
#include <optional>
#include <string_view>

namespace quon::kv {

inline bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The trim rule on [b, e): white space at both ends, then one pair of
// enclosing double quotes (nothing inside the quotes is trimmed). Keys,
// values and QLIBCStrTrimSpace share it.
inline std::string_view trim_rule(const char *b, const char *e) noexcept {
  while (b < e && is_space(*b)) ++b;
  while (e > b && is_space(e[-1])) --e;
  if (e - b >= 2 && *b == '"' && e[-1] == '"') {
    ++b;
    --e;
  }
  return {b, static_cast<size_t>(e - b)};
}

// Only the first byte counts: "  #x=1" is no comment.
inline bool is_comment(const char *line) noexcept { return line[0] == '#' || line[0] == ';'; }
inline bool is_comment(std::string_view line) noexcept {
  return !line.empty() && (line[0] == '#' || line[0] == ';');
}

// The rules below take the line as a C string sees it (up to its first NUL
// byte), with or without its line feed; the C-string forms are the same
// rules on the line up to its NUL.

// The first non-empty piece of the line cut at '=': [begin, end), and where
// the text after the '=' that ends it starts (nullptr when the piece runs to
// the end of the line).
struct KeyPiece {
  const char *begin, *end, *rest;
};
inline std::optional<KeyPiece> key_piece(std::string_view line) noexcept {
  const char *p = line.data(), *end = p + line.size();
  while (p < end && *p == '=') ++p;
  if (p == end) return std::nullopt;
  const auto *eq = static_cast<const char *>(std::memchr(p, '=', static_cast<size_t>(end - p)));
  return eq != nullptr ? KeyPiece{p, eq, eq + 1} : KeyPiece{p, end, nullptr};
}
inline std::optional<KeyPiece> key_piece(const char *line) noexcept { return key_piece(std::string_view(line)); }

// The key of a line (key rule), if the line has any non-empty piece.
inline std::optional<std::string_view> key_of(std::string_view line) noexcept {
  auto kp = key_piece(line);
  if (!kp) return std::nullopt;
  return trim_rule(kp->begin, kp->end);
}
inline std::optional<std::string_view> key_of(const char *line) noexcept { return key_of(std::string_view(line)); }

// Key match: no comment, and the key equals the wanted key byte for byte.
inline bool key_matches(std::string_view line, std::string_view wanted) noexcept {
  if (is_comment(line)) return false;
  // Fast path for the usual unquoted key: compare in place, stopping at the
  // first differing byte, instead of cutting the key out of every line.
  // Unquoted, the key starts after the leading '=' run and white space and
  // ends, before trailing white space, at the next '=' or the end.
  const char *p = line.data(), *end = p + line.size();
  while (p < end && *p == '=') ++p;
  while (p < end && is_space(*p)) ++p;
  if ((p == end || *p != '"') && !wanted.empty()) {
    if (static_cast<size_t>(end - p) < wanted.size() || std::memcmp(p, wanted.data(), wanted.size()) != 0)
      return false;
    // A wanted key holding '=' never matches (the key would end there), nor
    // one with white space at an end (an unquoted key is trimmed).
    if (std::memchr(wanted.data(), '=', wanted.size()) != nullptr) return false;
    if (is_space(wanted.front()) || is_space(wanted.back())) return false;
    const char *q = p + wanted.size();
    while (q < end && is_space(*q)) ++q;
    return q == end || *q == '=';
  }
  auto k = key_of(line);
  return k && *k == wanted;
}
inline bool key_matches(const char *line, std::string_view wanted) noexcept {
  return key_matches(std::string_view(line), wanted);
}

// The value of a line (value rule): the first non-empty piece, cut at line
// feeds, of the text after the '=' that ends the key; trimmed. None for a
// line without '=' or with nothing after it.
inline std::optional<std::string_view> value_of(std::string_view line) noexcept {
  auto kp = key_piece(line);
  if (!kp || kp->rest == nullptr) return std::nullopt;
  const char *b = kp->rest, *end = line.data() + line.size();
  while (b < end && *b == '\n') ++b;
  if (b == end) return std::nullopt;
  const auto *nl = static_cast<const char *>(std::memchr(b, '\n', static_cast<size_t>(end - b)));
  return trim_rule(b, nl != nullptr ? nl : end);
}
inline std::optional<std::string_view> value_of(const char *line) noexcept {
  return value_of(std::string_view(line));
}

// The pair rule of the pair readers and of section bodies: the key is the
// text before the first '=', the value all after it, both trimmed; a line
// without '=' or with an empty key is no pair (unlike the key rule, "=v" is
// none and "k=" is a pair with the empty value). Both are terminated in
// place inside the writable line, so they can be stored as C strings.
struct Pair {
  const char *key, *value;
};
inline std::optional<Pair> split_pair(char *line) noexcept {
  char *eq = std::strchr(line, '=');
  if (eq == nullptr) return std::nullopt;
  std::string_view key = trim_rule(line, eq);
  if (key.empty()) return std::nullopt;
  std::string_view value = trim_rule(eq + 1, eq + 1 + std::strlen(eq + 1));
  const_cast<char *>(value.data())[value.size()] = '\0';
  const_cast<char *>(key.data())[key.size()] = '\0';
  return Pair{key.data(), value.data()};
}

// The pair rule over a line's text (up to its first NUL byte, as a C string
// sees it), without changing the line: key and value point into it.
struct PairView {
  std::string_view key, value;
};
inline std::optional<PairView> pair_view(std::string_view text) noexcept {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view key = trim_rule(text.data(), text.data() + eq);
  if (key.empty()) return std::nullopt;
  return PairView{key, trim_rule(text.data() + eq + 1, text.data() + text.size())};
}

// ---- What a writer may write ----
//
// Every writer writes only what its own reader gives back as written, and
// refuses anything else with ERR_BAD_PARAMETER before it touches a file:
// - no key, value, section name or line holds a line feed or a carriage
//   return (it would end the line, or vanish in the trim);
// - a key is not empty, holds no '=', does not begin with '#' or ';' (a
//   comment), nor, in a section body, with '[' (the end of the section), and
//   nothing of it is trimmed away: no blank at either end, no pair of
//   enclosing double quotes (a quote at one end only stays part of the key,
//   for the writers' line matching as for the readers);
// - the line a caller's pair format makes of them reads back as exactly that
//   key and value. So with "%s=%s\n" a value with a blank at an end, or one
//   enclosed in double quotes, is refused; with "%s=\"%s\"\n" it is written
//   and read back whole. Values holding '=', '#', quotes or inner blanks are
//   written as they are.

// The readers a written pair must satisfy.
enum class Reader {
  KeyValue,     // the value look-up: comment, key and value rules
  Pair,         // the pair readers: comment and pair rules
  SectionBody,  // section readers: the pair rule, a body line never begins with '['
};

inline bool has_line_break(std::string_view s) noexcept {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// One line, with its line feed or without: any other line break would make
// it more, which no reader returns as given.
inline bool one_line(std::string_view s) noexcept {
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return !has_line_break(s);
}

inline bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// A comment to any reader: '#' or ';' first, also after blanks (the section
// edits of the extensions skip such lines, the original readers only the
// unindented ones).
inline bool looks_like_comment(std::string_view text) noexcept {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  return i < text.size() && (text[i] == '#' || text[i] == ';');
}

// The key part of the rule: why the key cannot be written, in words ("key
// holds '='"), or nullptr when it can.
inline const char *key_refusal(std::string_view key, Reader reader) noexcept {
  if (key.empty()) return "key is empty";
  if (key.find('\n') != std::string_view::npos) return "key holds a line feed";
  if (key.find('\r') != std::string_view::npos) return "key holds a carriage return";
  if (key.find('=') != std::string_view::npos) return "key holds '='";
  if (key.front() == '#' || key.front() == ';') return "key would be read as a comment";
  if (reader == Reader::SectionBody && key.front() == '[') return "key would be read as a section head";
  if (is_blank(key.front()) || is_blank(key.back())) return "key begins or ends with white space";
  if (key.size() >= 2 && key.front() == '"' && key.back() == '"') return "key is enclosed in double quotes";
  return nullptr;
}
inline bool key_is_writable(std::string_view key, Reader reader) noexcept {
  return key_refusal(key, reader) == nullptr;
}

// Why a value, a section name or a whole line cannot be one line: in words
// ("value holds a line feed"), or nullptr when it can.
enum class Text { Value, SectionName, Line };
inline const char *line_refusal(std::string_view text, Text what) noexcept {
  static constexpr const char *kWords[3][2] = {
      {"value holds a line feed", "value holds a carriage return"},
      {"section name holds a line feed", "section name holds a carriage return"},
      {"line holds a line feed", "line holds a carriage return"},
  };
  const auto row = static_cast<size_t>(what);
  if (text.find('\n') != std::string_view::npos) return kWords[row][0];
  if (text.find('\r') != std::string_view::npos) return kWords[row][1];
  return nullptr;
}

// Whether a value must be written in double quotes to read back whole: it is
// empty, has white space at an end, or is enclosed in double quotes itself.
inline bool value_needs_quotes(std::string_view value) noexcept {
  return value.empty() || is_space(value.front()) || is_space(value.back()) ||
         (value.size() >= 2 && value.front() == '"' && value.back() == '"');
}

// Whether a written line reads back as key and value: one line (the text,
// then "\n" or "\r\n") that the reader takes for that pair. The line is a
// C string (NUL-terminated at line.size()).
inline bool line_reads_back(std::string_view line, std::string_view key, std::string_view value,
                            Reader reader) noexcept {
  std::string_view text = line;
  if (text.empty() || text.back() != '\n') return false;
  text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (has_line_break(text) || text.find('\0') != std::string_view::npos) return false;
  if (looks_like_comment(text)) return false;
  if (reader == Reader::KeyValue) {
    auto k = key_of(line.data());
    auto v = value_of(line.data());
    return k && *k == key && v && *v == value;
  }
  if (reader == Reader::SectionBody && text.front() == '[') return false;
  auto p = pair_view(text);
  return p && p->key == key && p->value == value;
}

// Whether the line a caller's format (one already found to take at most two
// string arguments) makes of writtenKey and value reads back as key and
// value: 0, ERR_BAD_PARAMETER, or ERR_OUT_OF_MEMORY when the line could not
// be formatted for the check. writtenKey is the key as the line will hold it
// (a rewrite keeps a key's quotes and spacing).
int format_reads_back(const char *format, const char *writtenKey, std::string_view key,
                      const char *value, Reader reader) noexcept;

// The whole rule for a pair written with a caller's format: the key and
// value parts, then the formatted line.
int check_pair(const char *format, const char *key, const char *value, Reader reader) noexcept;

}  // namespace quon::kv
