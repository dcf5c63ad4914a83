// Helpers of the process tests: scripts as child programs, and what the
// child left behind.
#pragma once

#include <csignal>
#include <set>
#include <string>
#include <sys/types.h>

namespace proc_test {

// Writes an executable /bin/sh script and returns its path.
std::string script(const std::string &path, const std::string &body);

// Waits (bounded, 5 s) until a file exists and is non-empty; its content.
std::string wait_for_file(const std::string &path);

// Descriptor numbers open in this process (/proc/self/fd).
std::set<int> open_fds();

// Ids of this process's zombie children (state Z in /proc/<pid>/stat).
std::set<pid_t> zombie_children();

// The SIGCHLD action as "handler flags" text, to compare before and after.
std::string sigchld_action();

// Installs a SIGCHLD action (empty mask).
void set_sigchld(void (*handler)(int), int flags);

// Puts back the SIGCHLD action a test changed.
struct SigchldGuard {
  struct sigaction saved {};
  SigchldGuard() { sigaction(SIGCHLD, nullptr, &saved); }
  ~SigchldGuard() { sigaction(SIGCHLD, &saved, nullptr); }
};

// Whether any process of the given session or process group is still there.
bool group_alive(pid_t pgid);

}  // namespace proc_test
