/*
 * Reads standard input whole into a string and reports failures on standard error; the text form
 * drops one final line feed and then refuses a zero byte.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "quonctl.hpp"

namespace quonctl {

bool read_stdin(std::string &out) {
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) out.append(chunk, got);
  // fread gives 0 at the end of input and on an error alike; only ferror tells them apart.
  if (std::ferror(stdin)) {
    std::fprintf(stderr, "quonctl: standard input: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

void drop_final_newline(std::string &s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
}

bool read_stdin_text(const char *verb, std::string &out) {
  if (!read_stdin(out)) return false;
  drop_final_newline(out);
  // The library takes terminated strings: a zero byte would end it early.
  if (out.find('\0') != std::string::npos) {
    std::fprintf(stderr, "quonctl: %s: standard input holds a zero byte\n", verb);
    return false;
  }
  return true;
}

}  // namespace quonctl
