// File locks by path: exclusion between processes, timed waits, refused arguments and links.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "lock_support.hpp"
#include "quon_test.hpp"

using namespace lock_test;
using quon_test::TempDir;
using quon_test::seconds_of;

namespace {

// Every open that creates without following a final link fails with ELOOP,
// as the kernel answers for a link there. Some kernels refuse a link in a
// world-writable sticky directory themselves (EACCES) even then, which the
// library's own protected-links check would never see.
bool nofollow_creation_gives_eloop() { return quon_test::fail_openat_with(O_CREAT | O_NOFOLLOW, ELOOP); }

}  // namespace

TEST(LockByFile, LocksAgainstOtherProcesses) {
  TempDir dir;
  const std::string path = dir.file("data.lock");
  umask(022);
  struct {
    bool exclusive;
    int otherOp;  // 0: nobody else holds it
    int want;
  } cases[] = {
      {true, 0, 1},        {false, 0, 1},       {false, LOCK_SH, 1},
      {true, LOCK_SH, 0},  {true, LOCK_EX, 0},  {false, LOCK_EX, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "exclusive " << c.exclusive << " other " << c.otherOp);
    unlink(path.c_str());
    const int fds = fd_count();
    std::unique_ptr<Holder> other;
    if (c.otherOp != 0) {
      other = std::make_unique<Holder>(raw_flock(path, c.otherOp));
      ASSERT_TRUE(other->ok());
    }
    int fd = -7;
    QLIBCErrSetEx(0, nullptr, 0);
    ASSERT_EQ(QLIBCFileLockByFile(path.c_str(), c.exclusive, &fd), c.want);
    if (c.want == 0) {
      EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
      EXPECT_EQ(fd, -7);
      other.reset();
      EXPECT_EQ(fd_count(), fds);
      continue;
    }
    other.reset();
    EXPECT_EQ(free_for_others(path, false), !c.exclusive);
    EXPECT_FALSE(free_for_others(path, true));
    EXPECT_EQ(QLIBCFileUnlockByFile(fd), 1);
    EXPECT_TRUE(free_for_others(path, true));
    EXPECT_EQ(fd_count(), fds);
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(LockByFile, BadArgumentsAndUnusablePaths) {
  TempDir dir;
  int fd = -7;
  const int fds = fd_count();
  struct {
    const char *path;
    int *out;
    int err;
  } cases[] = {
      {nullptr, &fd, ERR_BAD_PARAMETER},
      {"/tmp/x.lock", nullptr, ERR_BAD_PARAMETER},
      {"/tmp/no/such/dir/x.lock", &fd, ERR_OPEN_FAILED},
      {"/tmp", &fd, ERR_OPEN_FAILED},  // a directory cannot be opened for writing
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path ? c.path : "(null)");
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCFileLockByFile(c.path, 1, c.out), 0);
    EXPECT_EQ(QLIBCErrGet(), c.err);
    EXPECT_STREQ(QLIBCErrorGetFile(), "file_lock_by_file");
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCFileLockTimeByFile(c.path, 1, 0, c.out), 0);
    EXPECT_EQ(QLIBCErrGet(), c.err);
    EXPECT_STREQ(QLIBCErrorGetFile(), "file_lock_time_by_file");
  }
  // A name that does not fit a path is refused by the system, not overrun.
  const std::string longName = "/tmp/" + std::string(5000, 'n');
  EXPECT_EQ(QLIBCFileLockByFile(longName.c_str(), 1, &fd), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(fd, -7);
  EXPECT_EQ(fd_count(), fds);
}

// A final symbolic link is followed (the lock is on its target), except in a
// world-writable sticky directory where a link owned by neither the caller
// nor the directory's owner is refused, as the kernel's protected-links
// rule refuses it.
static void check_final_links() {
  struct Case {
    const char *name;
    mode_t dirMode;
    uid_t dirOwner;
    uid_t linkOwner;
    bool followed;
  } cases[] = {
      {"private directory, link of another user", 0755, 0, 1000, true},
      {"sticky shared directory, own link", 01777, 0, 0, true},
      {"sticky shared directory, link of its owner", 01777, 1000, 1000, true},
      {"sticky shared directory, link of another user", 01777, 0, 1000, false},
      {"shared directory without the sticky bit", 0777, 0, 1000, true},
      {"sticky directory not writable by others", 01755, 0, 1000, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir top;
    const std::string dir = top.file("d"), target = top.file("target.lock"), link = dir + "/planted.lock";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), c.dirOwner, 0), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.dirMode), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, 0), 0);
    const int fds = fd_count();
    for (int exclusive : {1, 0}) {
      int fd = -7;
      QLIBCErrSetEx(0, nullptr, 0);
      const int rc = exclusive ? QLIBCFileLockByFile(link.c_str(), 1, &fd)
                               : QLIBCFileLockTimeByFile(link.c_str(), 0, 1, &fd);
      ASSERT_EQ(rc, c.followed ? 1 : 0);
      if (c.followed) {
        EXPECT_TRUE(quon_test::file_exists(target));
        EXPECT_EQ(free_for_others(target, true), false);  // the lock is on the target
        EXPECT_EQ(QLIBCFileUnlockByFile(fd), 1);
        EXPECT_TRUE(free_for_others(target, true));
      } else {
        EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
        EXPECT_EQ(fd, -7);
        EXPECT_FALSE(quon_test::file_exists(target));
      }
      EXPECT_EQ(fd_count(), fds);
    }
  }
}

// As the kernel answers, and once more with the kernel leaving the link to
// the library (ELOOP), so its own check is what refuses.
TEST(LockByFile, FinalSymbolicLinkIsFollowedUnlessProtectedLinksForbidIt) {
  check_final_links();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!nofollow_creation_gives_eloop()) {
      ADD_FAILURE() << "cannot install the filter";
      _exit(1);
    }
    {
      SCOPED_TRACE("every link left to the library");
      check_final_links();
    }
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the checks with the filter failed: " << status;
}

TEST(LockByFile, UnlockByFileErrors) {
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCFileUnlockByFile(-1), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  int fd = dup(0);
  close(fd);  // a number that names nothing now
  EXPECT_EQ(QLIBCFileUnlockByFile(fd), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_UNLOCK_FAILED);
  EXPECT_STREQ(QLIBCErrorGetFile(), "file_unlock_by_file");
}

TEST(LockTimeByFile, GivesUpAfterTheLimit) {
  TempDir dir;
  const std::string path = dir.file("data.lock");
  Holder other(raw_flock(path, LOCK_EX));
  ASSERT_TRUE(other.ok());
  const int fds = fd_count();
  int fd = -7, rc = -1;
  const double waited = seconds_of([&] { rc = QLIBCFileLockTimeByFile(path.c_str(), 0, 1, &fd); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
  EXPECT_GE(waited, 1.0);
  for (int limit : {0, -2, -100}) {
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCFileLockTimeByFile(path.c_str(), 1, limit, &fd), 0) << limit;
    EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED) << limit;
  }
  EXPECT_EQ(fd, -7);
  EXPECT_EQ(fd_count(), fds);
}

TEST(LockTimeByFile, WaitsForTheOtherProcess) {
  TempDir dir;
  const std::string path = dir.file("data.lock");
  Holder other(raw_flock(path, LOCK_EX));
  ASSERT_TRUE(other.ok());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.release();
  });
  int fd = -1;
  EXPECT_EQ(QLIBCFileLockTimeByFile(path.c_str(), 1, 5, &fd), 1);
  releaser.join();
  EXPECT_FALSE(free_for_others(path, false));
  EXPECT_EQ(QLIBCFileUnlockByFile(fd), 1);
  // -1: no limit; here the file is free.
  EXPECT_EQ(QLIBCFileLockTimeByFile(path.c_str(), 1, -1, &fd), 1);
  EXPECT_EQ(QLIBCFileUnlockByFile(fd), 1);
}
