// Writers of one store: sessions of several processes and threads are
// serialised, so every session's records land and every close tells the
// truth; a caller's own locks and another user's locks and links cannot
// make a writer hang or act on another file; a session that changes
// nothing leaves the store as it was.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bdb/detail/db185.h"
#include "quon_test.hpp"
#include "store_fixture.hpp"

using quon_test::TempDir;
using quon_test::clear_err;
using namespace store_test;

namespace {

constexpr uid_t kNobody = 65534;

// Memory shared with forked children, zeroed.
template <class T>
T *shared_block(size_t n = 1) {
  void *p = mmap(nullptr, sizeof(T) * n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<T *>(p);
}

int wait_status(pid_t pid) {
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

template <class F>
pid_t spawn(F fn) {
  const pid_t pid = fork();
  if (pid == 0) _exit(fn());
  return pid;
}

// Runs take() as another user in a child that then holds what it took
// until it is killed. Returns the child once take() succeeded, else -1.
template <class F>
pid_t hold_as_nobody(F take) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = spawn([&] {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0 || !take()) return 10;
    (void)!write(ready[1], "r", 1);
    pause();
    return 0;
  });
  close(ready[1]);
  char c = 0;
  const bool took = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (took) return pid;
  waitpid(pid, nullptr, 0);
  return -1;
}

size_t visible_records(const std::string &path) {
  Store s = open_store(path, O_RDONLY);
  return s ? walk(s.get(), 1).size() : 0;
}

// A store of one record, "s.db" in dir, that other users may read.
std::string store_others_may_read(const TempDir &dir) {
  chmod(dir.path().c_str(), 0755);
  const std::string path = dir.file("s.db");
  Store s = open_store(path);
  if (s) put(s.get(), "before", "1");
  s.reset();
  chmod(path.c_str(), 0644);
  return path;
}

struct FileState {
  ino_t ino = 0;
  struct timespec mtime {};
  std::string bytes;
};

FileState state_of(const std::string &path) {
  FileState f;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    f.ino = st.st_ino;
    f.mtime = st.st_mtim;
    f.bytes = quon_test::read_file(path);
  }
  return f;
}

void expect_same(const FileState &a, const FileState &b, const std::string &what) {
  EXPECT_EQ(a.ino, b.ino) << what;
  EXPECT_EQ(a.mtime.tv_sec, b.mtime.tv_sec) << what;
  EXPECT_EQ(a.mtime.tv_nsec, b.mtime.tv_nsec) << what;
  EXPECT_TRUE(a.bytes == b.bytes) << what;
}

}  // namespace

// Two processes, each writing 100 keys of its own per session, for 200
// sessions each, at the same time: a close that returned 0 has all of its
// records in the store at the end, one that failed none of them.
TEST(StoreWriters, TwoProcessesLoseNoRecordAndEveryCloseIsHonest) {
  TempDir dir;
  const std::string path = dir.file("two.db");
  constexpr int kRounds = 200, kKeys = 100;
  // Per writer and round: 1 open failed, 2 a put failed, 3 the close
  // failed, 4 the close returned 0.
  auto *outcome = shared_block<std::atomic<int>>(2 * kRounds);
  ASSERT_NE(outcome, nullptr);
  std::vector<pid_t> kids;
  for (int w = 0; w < 2; ++w)
    kids.push_back(spawn([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        std::atomic<int> &o = outcome[w * kRounds + r];
        BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
        if (h == nullptr) {
          o = 1;
          continue;
        }
        bool ok = true;
        for (int k = 0; k < kKeys; ++k)
          ok = put(h, "w" + std::to_string(w) + "/r" + std::to_string(r) + "/k" + std::to_string(k), "v") && ok;
        o = QLIBCBdbClose(h) == 0 ? (ok ? 4 : 2) : 3;
      }
      return 0;
    }));
  for (pid_t pid : kids) EXPECT_EQ(wait_status(pid), 0);

  Store s = open_store(path, O_RDONLY);
  ASSERT_TRUE(s);
  int closedOk = 0, lost = 0, phantom = 0;
  for (int w = 0; w < 2; ++w)
    for (int r = 0; r < kRounds; ++r) {
      const int o = outcome[w * kRounds + r];
      int present = 0;
      for (int k = 0; k < kKeys; ++k)
        present += get(s.get(), "w" + std::to_string(w) + "/r" + std::to_string(r) + "/k" + std::to_string(k)) == "v";
      if (o == 4) {
        ++closedOk;
        lost += kKeys - present;
      } else {
        phantom += present;
      }
    }
  std::printf("%d of %d sessions closed with 0; %d of their records lost, %d records of failed sessions present\n",
              closedOk, 2 * kRounds, lost, phantom);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(phantom, 0);
  // Sessions this short never wait out the bound.
  EXPECT_EQ(closedOk, 2 * kRounds);
  munmap(outcome, sizeof(std::atomic<int>) * 2 * kRounds);
}

// Eight processes, each making 1,000 sessions of one key.
TEST(StoreWriters, EightProcessesOfOneKeySessionsAllLand) {
  TempDir dir;
  const std::string path = dir.file("eight.db");
  constexpr int kWriters = 8, kSessions = 1000;
  std::vector<pid_t> kids;
  for (int w = 0; w < kWriters; ++w)
    kids.push_back(spawn([&, w] {
      int failed = 0;
      for (int i = 0; i < kSessions; ++i) {
        BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
        if (h == nullptr) {
          ++failed;
          continue;
        }
        if (!put(h, std::to_string(w) + ":" + std::to_string(i), "x")) ++failed;
        if (QLIBCBdbClose(h) != 0) ++failed;
      }
      return failed > 100 ? 100 : failed;
    }));
  for (pid_t pid : kids) EXPECT_EQ(wait_status(pid), 0);
  EXPECT_EQ(visible_records(path), size_t(kWriters) * kSessions);
  EXPECT_TRUE(names_starting(dir.path(), "eight.db.").empty());
}

// Threads of one process are serialised the same way; a thread asking for
// a second writing handle of a store it holds fails at once instead of
// waiting for itself, while reading handles open beside it.
TEST(StoreWriters, HandlesOfOneProcess) {
  TempDir dir;
  const std::string path = dir.file("threads.db");
  {
    Store first = open_store(path);
    ASSERT_TRUE(first);
    ASSERT_TRUE(put(first.get(), "a", "1"));
    const auto start = std::chrono::steady_clock::now();
    clear_err();
    EXPECT_FALSE(open_store(path, O_RDWR));
    EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(quon_test::log_contains("is open for writing in this thread already"));
    // A reader sees the last committed store: the empty one this creating
    // open made.
    Store reader = open_store(path, O_RDONLY);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(walk(reader.get(), 0).empty());
  }
  EXPECT_EQ(visible_records(path), 1u);

  constexpr int kThreads = 8, kSessions = 100;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSessions; ++i) {
        BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR, 0);
        if (h == nullptr) {
          ++failed;
          continue;
        }
        if (!put(h, "t" + std::to_string(t) + ":" + std::to_string(i), "x")) ++failed;
        if (QLIBCBdbClose(h) != 0) ++failed;
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(visible_records(path), 1u + kThreads * kSessions);
}

// The caller's own flock of the store and of its directory, and another
// user's shared flock of both, do not stop a writer.
TEST(StoreWriters, FlocksOfTheStoreOrItsDirectoryDoNotStopAWriter) {
  TempDir dir;
  const std::string path = store_others_may_read(dir);
  ASSERT_EQ(visible_records(path), 1u);

  // Another user's shared locks, held while the test writes.
  const pid_t holder = hold_as_nobody([&] {
    const int d = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    const int f = open(path.c_str(), O_RDONLY);
    return d >= 0 && f >= 0 && flock(d, LOCK_SH) == 0 && flock(f, LOCK_SH) == 0;
  });
  ASSERT_GT(holder, 0);

  // And the caller's own exclusive ones.
  const int d = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  const int f = open(path.c_str(), O_RDONLY);
  ASSERT_EQ(flock(d, LOCK_EX | LOCK_NB), -1);  // the other user's shared lock is there
  ASSERT_EQ(flock(d, LOCK_SH), 0);
  ASSERT_EQ(flock(f, LOCK_SH), 0);

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    Store s = open_store(path, O_RDWR);
    ASSERT_TRUE(s);
    ASSERT_TRUE(put(s.get(), "k" + std::to_string(i), "v"));
    EXPECT_EQ(QLIBCBdbClose(s.release()), 0);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(visible_records(path), 4u);
  kill(holder, SIGKILL);
  EXPECT_EQ(wait_status(holder), 128 + SIGKILL);
  close(d);
  close(f);
}

// A record lock another user takes on a store it may read stops a writer
// for a bounded time only: then ERR_LOCK_FAILED, and the store unchanged.
TEST(StoreWriters, AnotherUsersRecordLockIsWaitedForABoundedTime) {
  TempDir dir;
  const std::string path = store_others_may_read(dir);
  ASSERT_EQ(visible_records(path), 1u);
  const FileState before = state_of(path);

  const pid_t holder = hold_as_nobody([&] {
    const int f = open(path.c_str(), O_RDONLY);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    return f >= 0 && fcntl(f, F_OFD_SETLK, &fl) == 0;
  });
  ASSERT_GT(holder, 0);

  // Readers do not wait.
  EXPECT_EQ(visible_records(path), 1u);
  const auto start = std::chrono::steady_clock::now();
  clear_err();
  EXPECT_FALSE(open_store(path, O_RDWR));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_LT(waited, std::chrono::seconds(20));
  expect_same(before, state_of(path), "after the refused open");
  EXPECT_TRUE(names_starting(dir.path(), "s.db.").empty());

  kill(holder, SIGKILL);
  EXPECT_EQ(wait_status(holder), 128 + SIGKILL);
  // Its lock went with it.
  Store s = open_store(path, O_RDWR);
  ASSERT_TRUE(s);
}

// Another user's link in /tmp to a file root owns: no open follows it, so
// neither a text file nor a store behind it changes. Root's own link there,
// and any link in a directory that is not world-writable, is followed, and
// the write goes to the target, the link staying.
TEST(StoreWriters, LinksOfOtherUsersInSharedDirectoriesAreNotFollowed) {
  TempDir dir;
  const std::string text = "/etc/quon-store-link-target.conf", store = "/etc/quon-store-link-target.db";
  quon_test::write_file(text, "share=public\nnot a store\n");
  { ASSERT_TRUE(put(open_store(store).get(), "k", "v")); }
  struct stat tmp {};
  ASSERT_EQ(stat("/tmp", &tmp), 0);
  ASSERT_TRUE((tmp.st_mode & S_ISVTX) && (tmp.st_mode & S_IWOTH)) << "/tmp is no shared sticky directory";

  for (const std::string *target : {&text, &store}) {
    const std::string link = "/tmp/quon-store-trap";
    unlink(link.c_str());
    const pid_t maker = spawn([&] {
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return 10;
      return symlink(target->c_str(), link.c_str()) == 0 ? 0 : 11;
    });
    ASSERT_EQ(wait_status(maker), 0);
    const FileState before = state_of(*target);
    for (int flags : {O_RDONLY, O_RDWR, O_RDWR | O_CREAT, O_RDWR | O_TRUNC}) {
      clear_err();
      BdbHandle *h = QLIBCBdbOpen(link.c_str(), flags, 0);
      EXPECT_EQ(h, nullptr) << *target << " " << flags;
      if (h != nullptr) {
        put(h, "planted", "x");
        QLIBCBdbClose(h);
      }
      EXPECT_EQ(QLIBCErrGet(), ERR_PERMISSION_DENIED) << *target << " " << flags;
    }
    expect_same(before, state_of(*target), *target);
    EXPECT_TRUE(names_starting("/etc", "quon-store-link-target.conf.").empty());
    EXPECT_TRUE(names_starting("/etc", "quon-store-link-target.db.").empty());
    struct stat st {};
    EXPECT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    unlink(link.c_str());
  }

  // Root's own link in /tmp, and a link in a private directory.
  const std::string own = "/tmp/quon-store-own", inDir = dir.file("link.db");
  ASSERT_EQ(symlink(store.c_str(), own.c_str()), 0);
  ASSERT_EQ(symlink(store.c_str(), inDir.c_str()), 0);
  for (const std::string *link : {&own, &inDir}) {
    Store s = open_store(*link, O_RDWR);
    ASSERT_TRUE(s) << *link;
    EXPECT_TRUE(put(s.get(), "via " + *link, "x"));
    EXPECT_EQ(QLIBCBdbClose(s.release()), 0);
    struct stat st {};
    EXPECT_EQ(lstat(link->c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << *link;
  }
  EXPECT_EQ(visible_records(store), 3u);
  unlink(own.c_str());
  unlink(text.c_str());
  unlink(store.c_str());
}

// A session that changes nothing leaves the store as it was: same file,
// same times, same bytes. One that writes through the engine's own handle
// is still written back.
TEST(StoreWriters, SessionThatChangesNothingLeavesTheStoreAsItWas) {
  TempDir dir;
  const std::string path = dir.file("s.db");
  {
    Store s = open_store(path);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(put(s.get(), "k" + std::to_string(i), std::string(50, 'v')));
  }
  const FileState before = state_of(path);
  {
    Store s = open_store(path, O_RDWR);
    ASSERT_TRUE(s);
    EXPECT_EQ(get(s.get(), "k7"), std::string(50, 'v'));
    clear_err();
    EXPECT_EQ(QLIBCBdbDelete(s.get(), "missing", 7), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
    EXPECT_EQ(walk(s.get(), 0).size(), 200u);
    EXPECT_EQ(QLIBCBdbClose(s.release()), 0);
  }
  expect_same(before, state_of(path), "after a session without changes");
  EXPECT_TRUE(names_starting(dir.path(), "s.db.").empty());

  {
    Store s = open_store(path, O_RDWR);
    ASSERT_TRUE(s);
    DB *db = reinterpret_cast<DB *>(s->db);
    DBT k{const_cast<char *>("direct"), 6}, v{const_cast<char *>("x"), 1};
    ASSERT_EQ(db->put(db, &k, &v, 0), 0);
    EXPECT_EQ(QLIBCBdbClose(s.release()), 0);
  }
  EXPECT_EQ(visible_records(path), 201u);
}
