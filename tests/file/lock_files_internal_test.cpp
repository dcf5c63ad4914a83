// Lock files closed in a child before it executes another program, those of every thread.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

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

// Lock files that other threads open while the library starts programs, or
// while the caller forks and executes one, never reach those programs: each
// is recorded before the child starts (and closed there) or is still
// close-on-exec.
TEST(LockFilesForExec, LocksTakenWhileProgramsStartNeverReachThem) {
  fresh_lock_dir();
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> takers;
  for (unsigned request : {0x806u, 0x16u, 0x26u}) {
    takers.emplace_back([&, request] {
      while (!stop.load())
        if (QLIBCFileLock(request, 0) != 0 || QLIBCFileUnlock(request & ~0xFu) != 0) ++failures;
    });
  }
  // Exits 1 when one of its descriptors is a lock file.
  char script[] = "for f in /proc/$$/fd/*; do case $(readlink $f) in " QUON_LOCK_DIR "/*) ls -l /proc/$$/fd >&2; exit 1;; esac; done";
  char sh[] = "/bin/sh", dashC[] = "-c";
  char *argv[] = {sh, dashC, script, nullptr};
  struct Start {
    const char *how;
    std::function<int()> run;  // the program's exit code
  } starts[] = {
      {"the library's spawn", [&] { return QLIBCExecv(sh, argv, 1); }},
      {"the caller's fork and exec",
       [&] {
         const pid_t pid = QLIBCProcForkEx(0);
         if (pid == 0) {
           execv(sh, argv);
           _exit(255);
         }
         int st = 0;
         if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
         return WEXITSTATUS(st);
       }},
  };
  for (int round = 0; round < 100; ++round)
    for (const Start &s : starts) EXPECT_EQ(s.run(), 0) << s.how << ", round " << round;
  stop = true;
  for (std::thread &t : takers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// A child forked while another thread of its parent is starting a program
// takes locks at once: the spawn that was under way is not in the child.
TEST(LockFilesForExec, ChildForkedDuringASpawnTakesLocks) {
  fresh_lock_dir();
  std::atomic<bool> stop{false};
  char truePath[] = "/bin/true";
  char *argv[] = {truePath, nullptr};
  std::thread spawner([&] {
    while (!stop.load()) QLIBCExecv(truePath, argv, 1);
  });
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = QLIBCProcForkEx(0);
    if (pid == 0) {
      alarm(10);  // a child that waits for the spawn forever ends here
      _exit(QLIBCFileLock(0x806, 0) == 0 && QLIBCFileUnlock(0x800) == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "round " << round << ", status " << st;
  }
  stop = true;
  spawner.join();
}
