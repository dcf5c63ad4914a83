// Remembered answers live for the life of a process: each case that needs a
// first call runs in a fresh child forked from a parent that never asked.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quon_test.hpp"

namespace conf_test {

inline constexpr const char kFactory[] = "/etc.defaults/quoninfo.conf";
inline constexpr const char kCurrent[] = "/etc/quoninfo.conf";

// Runs body in a forked child; its result (0-255) is the child's exit code.
// -1 if the child died otherwise.
template <class F>
int in_child(F &&body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) _exit(body() & 0xff);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The info files as a case wants them; nullptr removes the file.
inline void set_info_files(const char *factory, const char *current) {
  if (factory) quon_test::write_file(kFactory, factory);
  else unlink(kFactory);
  if (current) quon_test::write_file(kCurrent, current);
  else unlink(kCurrent);
}

inline void remove_markers() {
  for (const char *m :
       {"/tmp/.dualhead", "/tmp/.not.dualhead", "/tmp/.systemdr.running", "/tmp/.systemdr.not.running"})
    unlink(m);
}

// In a child only: a private tmpfs over /proc/sys/kernel, where the
// hardware version file can be written. False if this kernel refuses.
inline bool private_kernel_dir() {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("quon-test-kernel", "/proc/sys/kernel", "tmpfs", 0, "mode=0755") == 0;
}

}  // namespace conf_test
