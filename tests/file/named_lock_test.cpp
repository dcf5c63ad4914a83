// Named locks: exclusion and sharing between processes, nesting, timed locks, limits, the lock-holder log.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "lock_support.hpp"
#include "quon_test.hpp"

using quon_test::seconds_of;

using namespace lock_test;

namespace {

class NamedLock : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_lock_dir();
    ASSERT_EQ(QLIBCILockCheckDir(), 0);
  }
  void TearDown() override {
    // Whatever a failed check left held.
    QLIBCFileCloseLock();
  }
};

}  // namespace

TEST_F(NamedLock, HeldLockExcludesOtherProcesses) {
  ASSERT_TRUE(free_for_others(kInfoLock));
  ASSERT_EQ(QLIBCFileLock(0x806, 5), 0);
  EXPECT_FALSE(free_for_others(kInfoLock, true));
  EXPECT_FALSE(free_for_others(kInfoLock, false));
  EXPECT_TRUE(free_for_others(kGroupLock));  // only the lock asked for
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
  EXPECT_TRUE(free_for_others(kInfoLock));
}

TEST_F(NamedLock, SharedHoldAdmitsOtherReaders) {
  ASSERT_EQ(QLIBCFileLock(0x805, 0), 0);
  EXPECT_TRUE(free_for_others(kInfoLock, false));
  EXPECT_FALSE(free_for_others(kInfoLock, true));
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
}

TEST_F(NamedLock, NestedRequestsCountReferences) {
  ASSERT_EQ(QLIBCFileLock(0x806, 5), 0);
  ASSERT_EQ(QLIBCFileLock(0x806, 5), 0);
  EXPECT_EQ(entry_of(0x800)->nCount, 2);
  EXPECT_EQ(QLIBCFileUnlock(0x806), 0);  // the operation bits are ignored
  EXPECT_EQ(entry_of(0x800)->nCount, 1);
  EXPECT_FALSE(free_for_others(kInfoLock));
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
  EXPECT_EQ(entry_of(0x800)->nCount, 0);
  EXPECT_EQ(entry_of(0x800)->pStream, nullptr);
  EXPECT_TRUE(free_for_others(kInfoLock));
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);  // not held: nothing to do
}

TEST_F(NamedLock, NestedRequestTouchesNoFile) {
  ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
  // The lock directory goes away while the lock is held: adding a reference
  // still works, anything that must open a lock file fails and changes nothing.
  ASSERT_EQ(std::system("rm -rf /run/zuzurar/lock"), 0);
  EXPECT_EQ(QLIBCFileLock(0x806, 0), 0);
  EXPECT_EQ(entry_of(0x800)->nCount, 2);
  EXPECT_EQ(QLIBCFileLock(0x826, 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(entry_of(0x800)->nCount, 2);
  EXPECT_EQ(entry_of(0x20)->pStream, nullptr);
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
  EXPECT_EQ(entry_of(0x800)->pStream, nullptr);
}

TEST_F(NamedLock, ManyLocksInOneRequest) {
  const unsigned all = 0xFFFFFFF0u;
  ASSERT_EQ(QLIBCFileLock(all | 6, 0), 0);
  int held = 0;
  for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e) {
    EXPECT_NE(e->pStream, nullptr) << e->szPath;
    EXPECT_EQ(e->uMode, 6u) << e->szPath;
    held += e->nCount;
  }
  EXPECT_EQ(held, QUON_LOCK_TABLE_ENTRIES);
  EXPECT_FALSE(free_for_others(kLockDir + "/lock_sftp_currlog"));
  EXPECT_EQ(QLIBCFileUnlock(all), 0);
  EXPECT_TRUE(free_for_others(kLockDir + "/lock_sftp_currlog"));
}

TEST_F(NamedLock, TimedLockFailsAfterTheLimitWhileAnotherProcessHoldsIt) {
  // The other process takes it through the library as well.
  Holder other([] { return QLIBCFileLock(0x806, 0) == 0; });
  ASSERT_TRUE(other.ok());
  int rc = 0;
  const double waited = seconds_of([&] { rc = QLIBCFileLock(0x806, 1); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
  EXPECT_STREQ(QLIBCErrorGetFile(), "file_lock");
  EXPECT_GE(waited, 1.0);  // 21 attempts, 50 ms apart
  // Not 21 seconds' worth of 1-second waits. The bound is wide because a
  // loaded machine can stretch 21 short attempts well past their second.
  EXPECT_LT(waited, 15.0);
  EXPECT_EQ(entry_of(0x800)->pStream, nullptr);

  EXPECT_EQ(QLIBCFileLock(0x806, 0), -1);  // one attempt
  EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
}

TEST_F(NamedLock, TimedLockSucceedsOnceTheOtherProcessLetsGo) {
  Holder other(raw_flock(kInfoLock, LOCK_EX));
  ASSERT_TRUE(other.ok());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.release();
  });
  EXPECT_EQ(QLIBCFileLock(0x806, 5), 0);
  releaser.join();
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
}

TEST_F(NamedLock, NegativeLimits) {
  // -1 waits without limit (here: not at all, the lock is free); any other
  // negative limit fails without trying.
  EXPECT_EQ(QLIBCFileLock(0x806, -1), 0);
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
  for (int limit : {-2, -100, -2147483647 - 1}) {
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCFileLock(0x806, limit), -1) << limit;
    EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED) << limit;
    EXPECT_EQ(entry_of(0x800)->pStream, nullptr) << limit;
  }
  EXPECT_TRUE(free_for_others(kInfoLock));
}

TEST_F(NamedLock, ExclusiveRequestNeverRidesOnASharedHold) {
  struct {
    unsigned held, asked;
    bool granted;
  } cases[] = {
      {5, 6, false}, {1, 2, false}, {1, 6, false}, {5, 2, false},  // shared held, exclusive asked
      {2, 1, true},  {6, 5, true},  {2, 6, true},  {1, 5, true},   {5, 1, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "held " << c.held << " asked " << c.asked);
    ASSERT_EQ(QLIBCFileLock(0x800 | c.held, 0), 0);
    QLIBCErrSetEx(0, nullptr, 0);
    const int rc = QLIBCFileLock(0x800 | c.asked, 5);
    if (c.granted) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(entry_of(0x800)->nCount, 2);
      EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
      EXPECT_EQ(entry_of(0x800)->nCount, 1);
      // Still the shared lock it was, for this thread and for others.
      EXPECT_EQ(entry_of(0x800)->uMode, c.held);
      EXPECT_TRUE(free_for_others(kInfoLock, false));
      EXPECT_FALSE(free_for_others(kInfoLock, true));
    }
    EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
    EXPECT_TRUE(free_for_others(kInfoLock));
  }
}

TEST_F(NamedLock, ShortPassReleasesWhatItTook) {
  Holder other(raw_flock(kGroupLock, LOCK_EX));
  ASSERT_TRUE(other.ok());
  // Nothing held before: 0x800 is taken first, then given back.
  EXPECT_EQ(QLIBCFileLock(0x826, 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
  EXPECT_TRUE(free_for_others(kInfoLock));
  EXPECT_EQ(entry_of(0x800)->pStream, nullptr);
  EXPECT_EQ(entry_of(0x800)->nCount, 0);

  // Held before: the pass's extra reference is undone, the hold stays.
  ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
  EXPECT_EQ(QLIBCFileLock(0x826, 0), -1);
  EXPECT_EQ(entry_of(0x800)->nCount, 1);
  EXPECT_FALSE(free_for_others(kInfoLock));
  EXPECT_EQ(entry_of(0x20)->pStream, nullptr);
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
}

TEST_F(NamedLock, EachThreadHasItsOwnTable) {
  ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
  const QuonLockEntry *mine = QLIBCFileLockTableGet();
  const QuonLockEntry *theirs = nullptr;
  int initialCount = -1;
  FILE *initialStream = reinterpret_cast<FILE *>(1);
  int exclusive = 0, shared = 0, err = 0;
  std::thread other([&] {
    theirs = QLIBCFileLockTableGet();
    initialCount = entry_of(0x800)->nCount;
    initialStream = entry_of(0x800)->pStream;
    // A separate open of the lock file: flock excludes it like a process.
    exclusive = QLIBCFileLock(0x806, 0);
    err = QLIBCErrGet();
    shared = QLIBCFileLock(0x805, 0);
    QLIBCFileUnlock(0x800);  // holds nothing: must not touch the other thread's lock
  });
  other.join();
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(initialCount, 0);
  EXPECT_EQ(initialStream, nullptr);
  EXPECT_EQ(exclusive, -1);
  EXPECT_EQ(err, ERR_LOCK_FAILED);
  EXPECT_EQ(shared, -1);
  EXPECT_EQ(entry_of(0x800)->nCount, 1);
  EXPECT_FALSE(free_for_others(kInfoLock));

  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
  int later = -1;
  std::thread after([&] {
    later = QLIBCFileLock(0x806, 0);
    QLIBCFileUnlock(0x800);
  });
  after.join();
  EXPECT_EQ(later, 0);
}

TEST_F(NamedLock, ForkChildStartsEmptyAndLeavesTheParentsLocks) {
  ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
  ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
  ASSERT_EQ(QLIBCFileLock(0x11, 0), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    int bad = 0;
    for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e)
      if (e->pStream != nullptr || e->nCount != 0 || e->uMode != 0) bad |= 1;
    if (has_fd_under(kLockDir)) bad |= 2;
    if (QLIBCFileUnlock(0xFFFFFFF0u) != 0) bad |= 4;
    if (QLIBCFileLock(0x806, 0) != -1) bad |= 8;  // the parent's lock still stands
    _exit(bad);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(free_for_others(kInfoLock));
  EXPECT_TRUE(free_for_others(kLockDir + "/lock_pw", false));  // still shared
  EXPECT_FALSE(free_for_others(kLockDir + "/lock_pw", true));
  EXPECT_EQ(entry_of(0x800)->nCount, 2);
  EXPECT_EQ(QLIBCFileUnlock(0x810), 0);
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
  EXPECT_TRUE(free_for_others(kInfoLock));
}

TEST_F(NamedLock, ForkChildDropsOtherThreadsLockFiles) {
  // A thread holds a lock while another thread forks a long-lived child. The
  // child must not keep the lock alive: once the holder closes its stream
  // without unlocking, the lock is free although the child still runs.
  int ready[2], go[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  std::thread holder([&] {
    char c = QLIBCFileLock(0x806, 0) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(go[0], &c, 1);
    QLIBCFileCloseLock();
    (void)!write(done[1], "x", 1);
  });
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const char seen = has_fd_under(kLockDir) ? 'k' : 'c';
    (void)!write(fromChild[1], &seen, 1);
    (void)!read(toChild[0], &c, 1);
    _exit(0);
  }
  char seen = 0;
  ASSERT_EQ(read(fromChild[0], &seen, 1), 1);
  EXPECT_EQ(seen, 'c');
  EXPECT_FALSE(free_for_others(kInfoLock));
  (void)!write(go[1], "x", 1);
  ASSERT_EQ(read(done[0], &c, 1), 1);
  EXPECT_TRUE(free_for_others(kInfoLock));  // the child lives on
  (void)!write(toChild[1], "x", 1);
  waitpid(pid, nullptr, 0);
  holder.join();
  for (int fd : {ready[0], ready[1], go[0], go[1], done[0], done[1], toChild[0], toChild[1],
                 fromChild[0], fromChild[1]})
    close(fd);
}

// The table's streams are not close-on-exec: a program the caller executes
// itself inherits the lock (the library's own children close them, see the
// process tests).
TEST_F(NamedLock, ProgramsTheCallerExecutesInheritTheLock) {
  ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
  const int fl = fcntl(fileno(entry_of(0x800)->pStream), F_GETFD);
  ASSERT_GE(fl, 0);
  EXPECT_EQ(fl & FD_CLOEXEC, 0);
  FILE *p = popen("for f in /proc/self/fd/*; do readlink \"$f\"; done", "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  EXPECT_NE(out.find(kInfoLock), std::string::npos) << out;
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
}

// A thread that ends while holding named locks releases them with its table:
// other processes may take them at once, and no descriptor stays behind.
TEST_F(NamedLock, ThreadThatEndsReleasesItsLocks) {
  struct Case {
    const char *name;
    std::vector<unsigned> requests;  // taken in turn, never unlocked
    std::vector<std::string> files;
  } cases[] = {
      {"one exclusive lock", {0x806}, {kInfoLock}},
      {"a nested lock", {0x806, 0x806}, {kInfoLock}},
      {"a shared lock", {0x805}, {kInfoLock}},
      {"three locks in one request", {0x836}, {kInfoLock, kGroupLock, kLockDir + "/lock_pw"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int fds = fd_count();
    bool took = true;
    std::thread([&] {
      for (unsigned r : c.requests) took = took && QLIBCFileLock(r, 0) == 0;
    }).join();
    EXPECT_TRUE(took);
    for (const std::string &f : c.files) EXPECT_TRUE(free_for_others(f)) << f;
    EXPECT_EQ(fd_count(), fds);
  }
  // The ending thread's table only: this thread's lock stands.
  ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
  std::thread([] { EXPECT_EQ(QLIBCFileLock(0x826, 0), -1); }).join();
  EXPECT_FALSE(free_for_others(kInfoLock));
  EXPECT_TRUE(free_for_others(kGroupLock));
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
}

TEST_F(NamedLock, CloseLockDropsEverythingWithoutUnlockCalls) {
  ASSERT_EQ(QLIBCFileLock(0x836, 0), 0);
  ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
  const int before = fd_count();
  EXPECT_EQ(QLIBCFileCloseLock(), 0);
  EXPECT_EQ(fd_count(), before - 3);
  for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e) {
    EXPECT_EQ(e->pStream, nullptr);
    EXPECT_EQ(e->nCount, 0);
  }
  EXPECT_TRUE(free_for_others(kInfoLock));
}

TEST_F(NamedLock, TableOrderAndPaths) {
  const QuonLockEntry *t = QLIBCFileLockTableGet();
  EXPECT_EQ(t[0].uBit, 0x800u);
  EXPECT_STREQ(t[0].szPath, "/run/zuzurar/lock/lock_quoninfo");
  EXPECT_EQ(t[5].uBit, 0x40u);
  EXPECT_STREQ(t[5].szPath, "/run/zuzurar/lock/lock_smb");
  EXPECT_EQ(t[27].uBit, 0x80000000u);
  EXPECT_STREQ(t[27].szPath, "/run/zuzurar/lock/lock_sftp_currlog");
  EXPECT_EQ(t[28].uBit, 0u);
  EXPECT_STREQ(t[28].szPath, "");
  unsigned all = 0;
  for (int i = 0; i < QUON_LOCK_TABLE_ENTRIES; ++i) {
    EXPECT_EQ(all & t[i].uBit, 0u) << i;
    all |= t[i].uBit;
  }
  EXPECT_EQ(all, 0xFFFFFFF0u);
}

TEST_F(NamedLock, MissingLockFilesAreCreatedReadOnly) {
  fresh_lock_dir();
  ASSERT_EQ(QLIBCFileLock(0x12, 0), 0);  // any lock creates them all
  for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e) {
    struct stat st;
    ASSERT_EQ(lstat(e->szPath, &st), 0) << e->szPath;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << e->szPath;
    EXPECT_EQ(st.st_mode & 07777, 0444u) << e->szPath;
  }
  EXPECT_EQ(QLIBCFileUnlock(0x10), 0);
  // An existing lock file keeps its content (it is never truncated).
  quon_test::write_file(kInfoLock, "x");
  EXPECT_EQ(QLIBCILockCheckDir(), 0);
  EXPECT_EQ(quon_test::read_file(kInfoLock), "x");
}

TEST_F(NamedLock, UnusableLockDirectoryFailsWithoutLeaks) {
  const std::string target = "/tmp/planted-target";
  struct {
    const char *what;
    const char *setup;
  } cases[] = {
      {"missing directory", "rm -rf /run/zuzurar/lock"},
      {"directory is a file", "rm -rf /run/zuzurar/lock && touch /run/zuzurar/lock"},
      {"lock file is a directory", "rm -f /run/zuzurar/lock/lock_gr && mkdir /run/zuzurar/lock/lock_gr"},
      {"dangling link", "rm -f /run/zuzurar/lock/lock_gr && ln -s /tmp/planted-target /run/zuzurar/lock/lock_gr"},
      {"link to a file", "touch /tmp/planted-target && rm -f /run/zuzurar/lock/lock_gr && "
                         "ln -s /tmp/planted-target /run/zuzurar/lock/lock_gr"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fresh_lock_dir();
    unlink(target.c_str());
    ASSERT_EQ(std::system(c.setup), 0);
    const int fds = fd_count();
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCILockCheckDir(), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(QLIBCFileLock(0x806, 0), -1);  // any lock, not only the bad one
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    EXPECT_STREQ(QLIBCErrorGetFile(), "file_lock_check_dir");
    EXPECT_EQ(fd_count(), fds);
    EXPECT_EQ(entry_of(0x800)->pStream, nullptr);
    struct stat st;
    if (std::string(c.what) == "dangling link") {
      EXPECT_NE(lstat(target.c_str(), &st), 0);  // never created through the link
    }
  }
  unlink(target.c_str());
}

TEST_F(NamedLock, OperationOtherThanSharedOrExclusiveIsRefused) {
  const int fds = fd_count();
  for (unsigned op : {0u, 3u, 4u, 7u, 8u, 9u, 10u, 12u, 15u}) {
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCFileLock(0x800 | op, 5), -1) << op;
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER) << op;
    EXPECT_EQ(entry_of(0x800)->pStream, nullptr) << op;
  }
  EXPECT_EQ(fd_count(), fds);
  EXPECT_EQ(QLIBCFileLock(0x6, 0), 0);  // no lock asked for: nothing to do
}

TEST_F(NamedLock, InfoDumpNamesTheHoldingProgram) {
  std::FILE *holder = popen(("exec flock -x " + kInfoLock + " cat").c_str(), "w");
  ASSERT_NE(holder, nullptr);
  while (free_for_others(kInfoLock)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  quon_test::clear_log();
  EXPECT_EQ(QLIBCFileLockInfoDump(0x800), 0);
  EXPECT_TRUE(quon_test::log_contains("Lock (" + kInfoLock + ") is possessed by (flock)"));
  EXPECT_TRUE(quon_test::log_contains("file_lock_info_dump:"));
  quon_test::clear_log();
  EXPECT_EQ(QLIBCFileLockInfoDump(0x10), 0);  // a lock nobody holds
  EXPECT_FALSE(quon_test::log_contains("is possessed by"));
  pclose(holder);
}

TEST_F(NamedLock, InfoDumpIgnoresTheSameInodeOnAnotherFileSystem) {
  // Every tmpfs numbers its inodes afresh: find, on a second one, a file with
  // the lock file's inode number and lock that instead.
  struct stat lockSt {};
  ASSERT_EQ(stat(kInfoLock.c_str(), &lockSt), 0);
  ASSERT_EQ(std::system("mkdir -p /tmp/otherfs && mount -t tmpfs quon-other /tmp/otherfs"), 0);
  std::string twin;
  for (int i = 0; i < 20000 && twin.empty(); ++i) {
    const std::string f = "/tmp/otherfs/f" + std::to_string(i);
    quon_test::write_file(f, "");
    struct stat st {};
    if (stat(f.c_str(), &st) == 0 && st.st_ino == lockSt.st_ino) twin = f;
  }
  ASSERT_FALSE(twin.empty()) << "no file with inode " << lockSt.st_ino;
  std::FILE *holder = popen(("exec flock -x " + twin + " cat").c_str(), "w");
  ASSERT_NE(holder, nullptr);
  while (free_for_others(twin)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  quon_test::clear_log();
  EXPECT_EQ(QLIBCFileLockInfoDump(0x800), 0);
  EXPECT_FALSE(quon_test::log_contains("is possessed by"));
  pclose(holder);
  std::system("umount -l /tmp/otherfs");
}
