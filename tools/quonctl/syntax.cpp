// What the library's readers give back, so that the tool writes only what
// they return as written.
#include <string>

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

}  // namespace quonctl
