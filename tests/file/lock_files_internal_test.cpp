// Lock files closed in a child before it executes another program, those of every thread.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <sys/syscall.h>
#include <thread>

#include "internal/lock_files.hpp"
#include "lock_support.hpp"

using namespace lock_test;

// A child about to execute closes every lock descriptor of the process,
// those of other threads included, even where no fork handler ran (a raw
// clone here), and without disturbing the parent's locks.
TEST(LockFilesForExec, ChildClosesEveryThreadsLockFiles) {
  fresh_lock_dir();
  ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
  int other = -1;
  bool release = false;
  std::mutex m;
  std::condition_variable cv;
  std::thread holder([&] {
    std::unique_lock<std::mutex> lk(m);
    other = QLIBCFileLock(0x26, 0);
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
    QLIBCFileUnlock(0x20);
  });
  {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return other != -1 || release; });
  }
  ASSERT_EQ(other, 0);

  const long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (pid == 0) {
    // Only system calls from here: the clone ran no fork handler.
    const bool before = has_fd_under(kLockDir);
    quon::close_lock_files_for_exec();
    const bool after = has_fd_under(kLockDir);
    syscall(SYS_exit_group, (before ? 0 : 1) | (after ? 2 : 0));
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(static_cast<pid_t>(pid), &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no lock files seen first, 2: some left open";

  EXPECT_FALSE(free_for_others(kInfoLock));
  EXPECT_FALSE(free_for_others(kGroupLock));
  {
    std::lock_guard<std::mutex> lk(m);
    release = true;
  }
  cv.notify_all();
  holder.join();
  EXPECT_TRUE(free_for_others(kGroupLock));
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
  EXPECT_TRUE(free_for_others(kInfoLock));
}
