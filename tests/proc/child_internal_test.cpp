// The descriptor closing of forked children, both ways: the one system call
// where the kernel has it, and the loop up to the descriptor limit that
// stands in for it elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "proc/detail/child.hpp"
#include "proc_test_util.hpp"

namespace {

// In a child: opens descriptors around `first`, closes from `first` with
// `close_from`, and exits 0 only if exactly the ones below `first` are left.
template <class F>
int closes_from(int first, F close_from) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (int fd = 3; fd < first + 5; ++fd) {
      if (fcntl(fd, F_GETFD) < 0 && dup2(0, fd) != fd) _exit(2);
    }
    close_from(first);
    const std::set<int> left = proc_test::open_fds();
    for (int fd : left)
      if (fd >= first) _exit(3);
    for (int fd = 0; fd < first; ++fd)
      if (!left.count(fd)) _exit(4);
    _exit(0);
  }
  int st = -1;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TEST(ChildCloseFds, BothWaysCloseExactlyFromTheFirst) {
  for (int first : {3, 7}) {
    EXPECT_EQ(closes_from(first, quon::child::close_fds_from), 0) << first;
    EXPECT_EQ(closes_from(first, quon::child::close_fds_up_to_limit), 0) << first;
  }
}
