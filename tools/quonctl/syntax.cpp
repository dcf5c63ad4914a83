// What the library's readers give back, so that the tool writes only what
// they return as written.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <quoncore.h>

#include "quonctl.hpp"

namespace quonctl {

namespace {
// The readers trim these at both ends of keys and values.
bool trimmed_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

const char *line_problem(const std::string &text) {
  if (text.find('\n') != std::string::npos) return "holds a line feed";
  if (text.find('\r') != std::string::npos) return "holds a carriage return";
  return nullptr;
}

const char *key_problem(const std::string &key, bool sectioned) {
  if (key.empty()) return "is empty";
  if (const char *p = line_problem(key)) return p;
  if (key.find('=') != std::string::npos) return "holds '='";
  if (key[0] == '#' || key[0] == ';') return "would be read as a comment";
  if (sectioned && key[0] == '[') return "would be read as a section head";
  if (trimmed_space(key.front()) || trimmed_space(key.back())) return "begins or ends with white space";
  if (key.size() >= 2 && key.front() == '"' && key.back() == '"') return "is enclosed in double quotes";
  return nullptr;
}

const char *value_problem(const std::string &value) { return line_problem(value); }

bool needs_quotes(const std::string &value) {
  return value.empty() || trimmed_space(value.front()) || trimmed_space(value.back()) ||
         (value.size() >= 2 && value.front() == '"' && value.back() == '"');
}

bool line_key(const char *line, std::string *key, bool *hasValue) {
  if (line[0] == '#' || line[0] == ';') return false;
  std::string copy = line;
  // The library's own cursor and trim rule give the key as look-ups see it:
  // the first non-empty piece cut at '=', trimmed.
  char *cursor = copy.data();
  char *piece = QLIBCStrTokIndex(&cursor, "=");
  if (piece == nullptr) return false;
  // The value is what follows that '=' on the line; "KEY=" has none.
  *hasValue = cursor != nullptr && *cursor != '\0' && *cursor != '\n';
  if (QLIBCStrTrimSpace(piece, nullptr) < 0) return false;
  key->assign(piece);
  return true;
}

int key_state(const char *path, const std::string &key, bool last) {
  std::FILE *f = std::fopen(path, "re");
  if (f == nullptr) return -1;
  int state = 0;
  char *line = nullptr;
  size_t cap = 0;
  std::string k;
  bool hasValue = false;
  while (getline(&line, &cap, f) >= 0) {
    if (!line_key(line, &k, &hasValue) || k != key) continue;
    state = hasValue ? 1 : std::strchr(line, '=') != nullptr ? 2 : 3;
    if (!last) break;
  }
  const bool broken = std::ferror(f) != 0;
  std::free(line);
  std::fclose(f);
  return broken ? -1 : state;
}

}  // namespace quonctl
