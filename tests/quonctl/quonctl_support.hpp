// Running quonctl (and other commands) from the tests, as a user would.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quonctl_test {

inline const std::string kQuonctl = std::string(QUON_BINARY_DIR) + "/tools/quonctl/quonctl";

// Exit status of a shell command line (-1 when it did not exit).
inline int sh(const std::string &cmd) {
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct Output {
  int status;
  std::string out;
};

// Runs a shell command line: its exit status and every byte of its output.
inline Output capture(const std::string &cmd) {
  Output r{-1, {}};
  FILE *p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, p)) > 0) r.out.append(chunk, got);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// quonctl with the arguments (shell words), standard error discarded.
inline Output quonctl(const std::string &args) { return capture(kQuonctl + " " + args + " 2>/dev/null"); }

}  // namespace quonctl_test
