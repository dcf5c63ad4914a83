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
  if (std::ferror(stdin)) {
    std::fprintf(stderr, "quonctl: standard input: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

void drop_final_newline(std::string &s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
}

}  // namespace quonctl
