// Operations meeting an exhausted or hostile environment: a full file
// system, a read-only one, no descriptor left, and a signal storm while
// waiting for a lock. Each must fail cleanly with a documented code (or
// succeed), and leave the file it was editing exactly as it was, with no
// temporary file beside it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <quoncore.h>

#include "quon_test.hpp"

namespace {

const std::string kOriginal = "# settings\nname=\"old\"\nsize=\"1\"\n";

// Names in dir other than the ones expected: leftovers of a failed rewrite.
std::vector<std::string> stray_entries(const std::string &dir, const std::set<std::string> &expected) {
  std::vector<std::string> out;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (dirent *e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && !expected.count(n)) out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

struct Edit {
  const char *name;
  std::function<int(const char *path)> run;
};

const std::vector<Edit> &edits() {
  static const std::vector<Edit> e = {
      {"set", [](const char *p) { return QLIBCFileSetKeyValue(p, "name", std::string(8192, 'v').c_str(), nullptr); }},
      {"remove", [](const char *p) { return QLIBCFileRemoveKey(p, "size"); }},
      {"append", [](const char *p) { return QLIBCFileAppendKey(p, "added", std::string(8192, 'a').c_str(), nullptr); }},
  };
  return e;
}

class MountedDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::mount("quon-faults", dir_.c_str(), "tmpfs", 0, "size=64k"), 0) << strerror(errno);
    quon_test::write_file(conf_, kOriginal);
  }
  void TearDown() override {
    ::umount2(dir_.c_str(), MNT_DETACH);
    ::rmdir(dir_.c_str());
  }
  void expect_untouched(const std::set<std::string> &others = {}) {
    EXPECT_EQ(quon_test::read_file(conf_), kOriginal);
    std::set<std::string> expected = others;
    expected.insert("settings.conf");
    EXPECT_EQ(stray_entries(dir_, expected), std::vector<std::string>{});
  }
  const std::string dir_ = "/tmp/faults";
  const std::string conf_ = "/tmp/faults/settings.conf";
};

TEST_F(MountedDir, FullFileSystemFailsEveryRewriteAndKeepsTheFile) {
  // Fill what the file system has left.
  {
    const int fd = ::open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const std::string byte = "x";
    while (::write(fd, byte.data(), 1) > 0) {
    }
    ::close(fd);
  }
  for (const Edit &e : edits()) {
    SCOPED_TRACE(e.name);
    QLIBCErrSetEx(ERR_NONE, "test", 0);
    EXPECT_EQ(e.run(conf_.c_str()), -1);
    EXPECT_TRUE(QLIBCErrGet() == ERR_WRITE_FAILED || QLIBCErrGet() == ERR_NO_SPACE ||
                QLIBCErrGet() == ERR_OPEN_FAILED)
        << std::hex << QLIBCErrGet();
    expect_untouched({"filler"});
  }
  char value[16];
  EXPECT_EQ(QLIBCFileGetKeyValue(conf_.c_str(), "name", value, sizeof value, 0), 4);
}

TEST_F(MountedDir, ReadOnlyFileSystemFailsEveryRewriteAndKeepsTheFile) {
  ASSERT_EQ(::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << strerror(errno);
  for (const Edit &e : edits()) {
    SCOPED_TRACE(e.name);
    QLIBCErrSetEx(ERR_NONE, "test", 0);
    EXPECT_EQ(e.run(conf_.c_str()), -1);
    EXPECT_TRUE(QLIBCErrGet() == ERR_OPEN_FAILED || QLIBCErrGet() == ERR_WRITE_FAILED ||
                QLIBCErrGet() == ERR_PERMISSION_DENIED)
        << std::hex << QLIBCErrGet();
    expect_untouched();
  }
  BdbHandle *db = QLIBCBdbOpen((dir_ + "/new.db").c_str(), O_RDWR | O_CREAT, 0);
  EXPECT_EQ(db, nullptr);
  if (db) QLIBCBdbClose(db);
  expect_untouched();
}

// Runs fn with no descriptor left to open, then gives them back.
void without_descriptors(const std::function<void()> &fn) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  std::vector<int> held;
  // Use up every descriptor below a small limit, so that none is free.
  rlimit tight = old;
  tight.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  fn();
  for (int fd : held) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
}

TEST(NoDescriptors, EveryOperationFailsCleanlyAndRecoversAfterwards) {
  ASSERT_EQ(::system("mkdir -p " QUON_LOCK_DIR), 0);
  quon_test::TempDir dir;
  const std::string conf = dir.file("nofd.conf");
  quon_test::write_file(conf, kOriginal);
  const std::string store = dir.file("nofd.db");
  without_descriptors([&] {
    char value[16];
    EXPECT_EQ(QLIBCFileGetKeyValue(conf.c_str(), "name", value, sizeof value, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    for (const Edit &e : edits()) {
      SCOPED_TRACE(e.name);
      EXPECT_EQ(e.run(conf.c_str()), -1);
    }
    EXPECT_EQ(QLIBCFileLock(0x800 | QUON_LOCK_EX | QUON_LOCK_NB, 0), -1);
    EXPECT_EQ(QLIBCBdbOpen(store.c_str(), O_RDWR | O_CREAT, 0), nullptr);
  });
  EXPECT_EQ(quon_test::read_file(conf), kOriginal);
  EXPECT_EQ(stray_entries(dir.path(), {"nofd.conf"}), std::vector<std::string>{});
  // Nothing half-taken stays behind: with descriptors back, all of it works.
  ASSERT_EQ(QLIBCFileLock(0x800 | QUON_LOCK_EX | QUON_LOCK_NB, 0), 0);
  EXPECT_EQ(QLIBCFileSetKeyValue(conf.c_str(), "name", "new", nullptr), 1);
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
  BdbHandle *db = QLIBCBdbOpen(store.c_str(), O_RDWR | O_CREAT, 0);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(QLIBCBdbSet(db, "k", 1, "v", 1), 0);
  QLIBCBdbClose(db);
}

// The test's own waits go on through the storm.
pid_t wait_child(pid_t pid) {
  int status;
  pid_t r;
  while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return r;
}

volatile sig_atomic_t g_alarms = 0;
void on_alarm(int) { g_alarms = g_alarms + 1; }

// A child holds the lock for holdMs, then exits.
pid_t hold_lock_in_child(int holdMs) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    if (QLIBCFileLock(0x800 | QUON_LOCK_EX | QUON_LOCK_NB, 0) != 0) ::_exit(1);
    char c = 'r';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    ::usleep(holdMs * 1000);
    ::_exit(0);
  }
  ::close(ready[1]);
  char c;
  ssize_t n;
  while ((n = ::read(ready[0], &c, 1)) < 0 && errno == EINTR) {
  }
  const bool ok = n == 1;
  ::close(ready[0]);
  return ok ? pid : -1;
}

TEST(SignalStorm, LockWaitsSurviveInterruptionsAndStillTimeOut) {
  ASSERT_EQ(::system("mkdir -p " QUON_LOCK_DIR), 0);
  struct sigaction sa {};
  sa.sa_handler = on_alarm;  // no SA_RESTART: every wait is interrupted
  ASSERT_EQ(::sigaction(SIGALRM, &sa, nullptr), 0);
  itimerval every{{0, 2000}, {0, 2000}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);

  // Held for 600 ms: a 5-second wait gets it despite the interruptions.
  pid_t holder = hold_lock_in_child(600);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(QLIBCFileLock(0x800 | QUON_LOCK_EX | QUON_LOCK_NB, 5), 0) << std::hex << QLIBCErrGet();
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
  ASSERT_EQ(wait_child(holder), holder);

  // Held for 3 s: a 1-second wait ends with the lock error, holding nothing.
  holder = hold_lock_in_child(3000);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(QLIBCFileLock(0x800 | QUON_LOCK_EX | QUON_LOCK_NB, 1), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
  const QuonLockEntry *table = QLIBCFileLockTableGet();
  ASSERT_NE(table, nullptr);
  for (const QuonLockEntry *e = table; e->uBit != 0; ++e) EXPECT_EQ(e->nCount, 0) << e->szPath;

  // A rewrite under the storm completes.
  const std::string conf = "/tmp/storm.conf";
  quon_test::write_file(conf, kOriginal);
  EXPECT_EQ(QLIBCFileSetKeyValue(conf.c_str(), "name", "new", nullptr), 1);
  char value[16];
  EXPECT_EQ(QLIBCFileGetKeyValue(conf.c_str(), "name", value, sizeof value, 0), 4);

  itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ASSERT_EQ(wait_child(holder), holder);
  EXPECT_GT(g_alarms, 100);
}

}  // namespace
