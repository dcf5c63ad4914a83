// Locks in milliseconds: any path (directories and read-only files too), a
// caller's descriptor, named locks with a limit below one second.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "lock_support.hpp"
#include "quon_test.hpp"

using namespace lock_test;
using quon_test::TempDir;
using quon_test::seconds_of;

TEST(LockPath, LocksFilesAndDirectoriesAgainstOtherProcesses) {
  TempDir dir;
  const std::string file = dir.file("data.lock"), sub = dir.file("sub"), ro = dir.file("ro.lock");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(close(open(ro.c_str(), O_CREAT | O_WRONLY, 0444)), 0);
  ASSERT_EQ(close(open(file.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  // Another process's flock on what exists, directories included.
  const auto held = [](const std::string &path, int op) {
    return [path, op] {
      const int fd = open(path.c_str(), O_RDONLY);
      return fd >= 0 && flock(fd, op | LOCK_NB) == 0;
    };
  };
  struct {
    const std::string &path;
    int op;
    int otherOp;  // 0: nobody else holds it
    int want;
  } cases[] = {
      {file, QUON_LOCK_EX, 0, 0},        {file, QUON_LOCK_SH, LOCK_SH, 0}, {file, QUON_LOCK_EX, LOCK_SH, -1},
      {file, QUON_LOCK_SH, LOCK_EX, -1}, {sub, QUON_LOCK_EX, 0, 0},        {sub, QUON_LOCK_SH, LOCK_SH, 0},
      {sub, QUON_LOCK_EX, LOCK_SH, -1},  {ro, QUON_LOCK_EX, 0, 0},         {ro, QUON_LOCK_SH, LOCK_EX, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path + " op " + std::to_string(c.op) + " other " + std::to_string(c.otherOp));
    std::unique_ptr<Holder> other;
    if (c.otherOp != 0) {
      other = std::make_unique<Holder>(held(c.path, c.otherOp));
      ASSERT_TRUE(other->ok());
    }
    const int fds = fd_count();
    int fd = -7;
    QLIBCErrSetEx(0, nullptr, 0);
    ASSERT_EQ(QUONFileLockPath(c.path.c_str(), c.op, 0, &fd), c.want);
    if (c.want != 0) {
      EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
      EXPECT_EQ(errno, EWOULDBLOCK);
      EXPECT_EQ(fd, -7);
      EXPECT_EQ(fd_count(), fds);  // nothing left open
      continue;
    }
    // Held: others are kept out as the kind of lock says, until released.
    EXPECT_EQ(fd_count(), fds + 1);
    other.reset();
    EXPECT_FALSE(free_for_others(c.path, true));
    EXPECT_EQ(free_for_others(c.path, false), c.op == QUON_LOCK_SH);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);  // a command run under it holds it too
    EXPECT_EQ(QLIBCFileUnlockByFile(fd), 1);
    EXPECT_TRUE(free_for_others(c.path));
  }
}

// A user who may read a file but not write it locks it all the same, as
// with flock(1): the lock needs no write access.
TEST(LockPath, LocksAFileTheCallerMayOnlyRead) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string ro = dir.file("ro.lock");
  ASSERT_EQ(close(open(ro.c_str(), O_CREAT | O_WRONLY, 0444)), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    if (access(ro.c_str(), W_OK) == 0) _exit(4);  // the case needs a file it cannot write
    int fd = -1;
    if (QUONFileLockPath(ro.c_str(), QUON_LOCK_EX, 0, &fd) != 0) _exit(1);
    _exit((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY && !free_for_others(ro) ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LockPath, CreatesAMissingFileAndRefusesWhatCannotBeOpened) {
  TempDir dir;
  const std::string made = dir.file("new.lock");
  umask(022);
  int fd = -1;
  ASSERT_EQ(QUONFileLockPath(made.c_str(), QUON_LOCK_EX, -1, &fd), 0);
  struct stat st {};
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(QLIBCFileUnlockByFile(fd), 1);

  struct {
    std::string path;
    int op;
    int err;
  } refused[] = {
      {dir.file("no/such/dir/x.lock"), QUON_LOCK_EX, ERR_OPEN_FAILED},
      {made, QUON_LOCK_EX | QUON_LOCK_NB, ERR_BAD_PARAMETER},
      {made, 0, ERR_BAD_PARAMETER},
      {made, QUON_LOCK_UN, ERR_BAD_PARAMETER},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.path + " op " + std::to_string(c.op));
    fd = -7;
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QUONFileLockPath(c.path.c_str(), c.op, 0, &fd), -1);
    EXPECT_EQ(QLIBCErrGet(), c.err);
    EXPECT_EQ(fd, -7);
  }
  EXPECT_EQ(QUONFileLockPath(nullptr, QUON_LOCK_EX, 0, &fd), -1);
  EXPECT_EQ(QUONFileLockPath(made.c_str(), QUON_LOCK_EX, 0, nullptr), -1);
}

// A limit below one second is kept: about that long, not a whole second,
// and not one attempt only.
TEST(LockPath, WaitsUpToTheLimitInMilliseconds) {
  TempDir dir;
  const std::string file = dir.file("busy.lock");
  Holder other(raw_flock(file, LOCK_EX));
  ASSERT_TRUE(other.ok());
  int fd = -7;
  const double waited = seconds_of([&] { EXPECT_EQ(QUONFileLockPath(file.c_str(), QUON_LOCK_EX, 300, &fd), -1); });
  EXPECT_GE(waited, 0.28);
  EXPECT_LT(waited, 0.9);
  EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);

  mkdir(kLockDir.c_str(), 0755);
  Holder named(raw_flock(kInfoLock, LOCK_EX));
  ASSERT_TRUE(named.ok());
  const double namedWait = seconds_of([&] { EXPECT_EQ(QUONFileLockMs(QUON_LOCK_QUONINFO | QUON_LOCK_EX_NB, 300), -1); });
  EXPECT_GE(namedWait, 0.28);
  EXPECT_LT(namedWait, 0.9);
  EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
  EXPECT_EQ(entry_of(QUON_LOCK_QUONINFO)->pStream, nullptr);  // holds nothing after the failure
}

TEST(LockPath, NamedLocksInMillisecondsAsInSeconds) {
  mkdir(kLockDir.c_str(), 0755);
  ASSERT_EQ(QUONFileLockMs(QUON_LOCK_QUONINFO | QUON_LOCK_SH, -1), 0);
  EXPECT_FALSE(free_for_others(kInfoLock, true));
  EXPECT_TRUE(free_for_others(kInfoLock, false));
  // A shared hold is never turned into an exclusive one, and the count is kept.
  EXPECT_EQ(QUONFileLockMs(QUON_LOCK_QUONINFO | QUON_LOCK_EX_NB, 100), -1);
  EXPECT_EQ(entry_of(QUON_LOCK_QUONINFO)->nCount, 1);
  EXPECT_EQ(QLIBCFileUnlock(QUON_LOCK_QUONINFO), 0);
  EXPECT_TRUE(free_for_others(kInfoLock));
  EXPECT_EQ(QUONFileLockMs(QUON_LOCK_QUONINFO | 3, 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(LockPath, LocksAndUnlocksACallersDescriptor) {
  TempDir dir;
  const std::string file = dir.file("fd.lock");
  const int fd = open(file.c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(QUONFileLockFd(fd, QUON_LOCK_EX, 0), 0);
  EXPECT_FALSE(free_for_others(file, false));
  ASSERT_EQ(QUONFileLockFd(fd, QUON_LOCK_SH, 0), 0);  // converted in place, as flock does
  EXPECT_TRUE(free_for_others(file, false));
  EXPECT_FALSE(free_for_others(file, true));
  ASSERT_EQ(QUONFileLockFd(fd, QUON_LOCK_UN, 0), 0);
  EXPECT_TRUE(free_for_others(file, true));
  {
    Holder other(raw_flock(file, LOCK_EX));
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(QUONFileLockFd(fd, QUON_LOCK_SH, 100), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
  }
  close(fd);
  struct {
    int fd, op, err, errnoWanted;
  } refused[] = {
      {-1, QUON_LOCK_EX, ERR_BAD_PARAMETER, 0},
      {fd, QUON_LOCK_EX, ERR_LOCK_FAILED, EBADF},  // closed above
      {0, QUON_LOCK_EX_NB, ERR_BAD_PARAMETER, 0},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.fd);
    errno = 0;
    EXPECT_EQ(QUONFileLockFd(c.fd, c.op, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), c.err);
    if (c.errnoWanted != 0) {
      EXPECT_EQ(errno, c.errnoWanted);
    }
  }
}
