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

#include <unistd.h>

#include <vector>

namespace quonctl_test {

// quonctl with an argument vector (no shell: any byte but NUL passes as
// given); standard output captured, standard error discarded.
inline Output quonctl_argv(std::vector<std::string> args) {
  args.insert(args.begin(), kQuonctl);
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Output r{-1, {}};
  int out[2];
  if (::pipe(out) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    if (FILE *null = std::freopen("/dev/null", "w", stderr)) (void)null;
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace quonctl_test
