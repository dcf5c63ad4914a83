// Readers opening stores while writers create them, rebuild them with
// O_TRUNC and close them: a reader sees a complete store, the empty store a
// creating open makes, or none, and no valid store is ever refused as a
// bad-format file.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "quon_test.hpp"

using quon_test::TempDir;

namespace {

constexpr int kStores = 6;     // rebuilt by every writer in turn
constexpr int kWriters = 4;    // each also owns one store it deletes and creates
constexpr int kReaders = 32;
constexpr int kRecords = 300;  // per session: several pages

struct Shared {
  std::atomic<int> writersLeft{kWriters};
  // removed: refused as a bad-format file, which only a valid store can be
  // here, since nothing but the library ever writes these paths.
  std::atomic<long> opens{0}, empty{0}, missing{0}, removed{0}, failed{0}, damaged{0};
  std::atomic<long> closes{0}, closeFailures{0}, lostAfterClose{0};
};

std::string value_for(int session, int i) { return std::to_string(session) + ":" + std::string(40 + i % 50, 'v'); }

// A whole store: every record of one session, nothing else; or, where
// allowed, no record at all.
bool complete(BdbHandle *h, bool emptyAllowed = false, bool *empty = nullptr) {
  void *k = nullptr, *v = nullptr;
  size_t ck = 0, cv = 0;
  QLIBCBdbCursorSetType(h, BDB_CURSOR_FIRST);
  int n = 0, session = -1;
  bool ok = true;
  while (QLIBCBdbCursorGet(h, 0, &k, &ck, &v, &cv) == 0) {
    QLIBCBdbCursorSetType(h, BDB_CURSOR_NEXT);
    const std::string key(static_cast<char *>(k), ck), value(static_cast<char *>(v), cv);
    const int s = std::atoi(value.c_str());
    if (session < 0) session = s;
    ok = ok && s == session && value == value_for(s, std::atoi(key.c_str() + 1));
    ++n;
  }
  if (empty != nullptr) *empty = n == 0;
  ok = ok && QLIBCErrGet() == ERR_DB_SEQ_FAILED && (n == kRecords || (emptyAllowed && n == 0));
  QLIBCBdbFree(k);
  QLIBCBdbFree(v);
  return ok;
}

}  // namespace

TEST(StoreRace, NoReaderRemovesAStoreThatWritersCreateAndRebuild) {
  // Sessions per writer; QUON_STORE_RACE_SESSIONS raises it for a longer run.
  const int sessions = quon_test::count_from_env("QUON_STORE_RACE_SESSIONS", 40);
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < kStores; ++i) paths.push_back(dir.file("race" + std::to_string(i) + ".db"));
  for (int w = 0; w < kWriters; ++w) paths.push_back(dir.file("fresh" + std::to_string(w) + ".db"));
  auto *shared = static_cast<Shared *>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  new (shared) Shared();

  std::vector<pid_t> kids;
  for (int r = 0; r < kReaders; ++r) {
    pid_t pid = fork();
    if (pid == 0) {
      for (unsigned i = static_cast<unsigned>(r); shared->writersLeft.load() > 0; ++i) {
        QLIBCErrSetEx(0, nullptr, 0);
        BdbHandle *h = QLIBCBdbOpen(paths[i % paths.size()].c_str(), O_RDONLY, 0);
        if (h == nullptr) {
          const int e = QLIBCErrGet();
          (e == ERR_NO_SUCH_FILE ? shared->missing : e == ERR_DB_OPEN_FAILED ? shared->removed : shared->failed)++;
          continue;
        }
        shared->opens++;
        bool empty = false;
        if (!complete(h, true, &empty)) shared->damaged++;
        if (empty) shared->empty++;
        QLIBCBdbClose(h);
      }
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int s = 0; s < sessions; ++s) {
        // Every third session deletes the writer's own store and creates it
        // anew; the others rebuild a shared store with O_TRUNC (the first
        // sessions there meet no store and create it).
        const bool fresh = s % 3 == 0;
        const std::string &path =
            fresh ? paths[static_cast<size_t>(kStores + w)] : paths[static_cast<size_t>(w * sessions + s) % kStores];
        if (fresh) unlink(path.c_str());
        const int session = w * 1000000 + s;
        BdbHandle *h = QLIBCBdbOpen(path.c_str(), fresh ? O_RDWR | O_CREAT : O_RDWR | O_CREAT | O_TRUNC, 0);
        if (h == nullptr) _exit(2);
        for (int i = 0; i < kRecords; ++i) {
          const std::string k = "k" + std::to_string(i), v = value_for(session, i);
          if (QLIBCBdbSet(h, k.data(), k.size(), v.data(), v.size()) != 0) _exit(3);
        }
        shared->closes++;
        if (QLIBCBdbClose(h) != 0) shared->closeFailures++;
        if (access(path.c_str(), F_OK) != 0) shared->lostAfterClose++;
      }
      shared->writersLeft--;
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << std::hex << st;
  }
  std::printf("%ld reader opens of complete or empty stores (%ld empty), %ld while no store existed, "
              "%ld valid stores refused, "
              "%ld other open failures, %ld damaged reads; %ld writer closes, %ld failed, %ld stores lost after "
              "a close\n",
              shared->opens.load(), shared->empty.load(), shared->missing.load(), shared->removed.load(), shared->failed.load(),
              shared->damaged.load(), shared->closes.load(), shared->closeFailures.load(),
              shared->lostAfterClose.load());
  EXPECT_GT(shared->opens.load(), 0);
  EXPECT_EQ(shared->removed.load(), 0);
  EXPECT_EQ(shared->failed.load(), 0);
  EXPECT_EQ(shared->damaged.load(), 0);
  EXPECT_EQ(shared->closeFailures.load(), 0);
  EXPECT_EQ(shared->lostAfterClose.load(), 0);
  EXPECT_FALSE(quon_test::log_contains("format error"));
  for (const std::string &p : paths) {
    BdbHandle *h = QLIBCBdbOpen(p.c_str(), O_RDONLY, 0);
    ASSERT_NE(h, nullptr) << p;
    EXPECT_TRUE(complete(h)) << p;
    QLIBCBdbClose(h);
  }
  munmap(shared, sizeof(Shared));
}
