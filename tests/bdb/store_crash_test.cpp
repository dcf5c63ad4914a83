// What a writer killed at any moment leaves behind: a writer works on a
// private copy that only its close renames over the store, so the store is
// exactly as the last successful close left it, or, for a kill inside a
// close, as that close leaves it; it opens, and a whole cursor walk ends.
// Readers and a writer that take the store's lock never see a damaged
// record.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "quon_test.hpp"

using quon_test::TempDir;

namespace {

constexpr int kKeys = 5000;
constexpr int kInitial = 100;

// Generation g of the value under key g mod kKeys: its content proves which
// write it came from, and its length varies up to overflow-page sizes.
std::string value_for(int g) {
  std::string v(20 + static_cast<size_t>(g * 37) % 3000, '\0');
  for (size_t j = 0; j < v.size(); ++j) v[j] = static_cast<char>('A' + (g + j) % 26);
  return v;
}
std::string key_for(int g) { return "k" + std::to_string(g % kKeys); }

// The writer's sequence: generation g is a put, and every seventh also
// deletes another key.
void write_generation(BdbHandle *h, int g) {
  const std::string k = key_for(g), v = value_for(g);
  QLIBCBdbSet(h, k.data(), k.size(), v.data(), v.size());
  if (g % 7 == 0) {
    const std::string gone = key_for(g * 13);
    QLIBCBdbDelete(h, gone.data(), gone.size());
  }
}
using Records = std::map<std::string, std::string>;
Records expected_after(int generations) {
  Records r;
  for (int g = 0; g < generations; ++g) {
    r[key_for(g)] = value_for(g);
    if (g % 7 == 0) r.erase(key_for(g * 13));
  }
  return r;
}

// A record is whole if its value is some generation of its key.
bool whole(const std::string &key, const std::string &value) {
  if (key.size() < 2 || key[0] != 'k') return false;
  const int index = std::atoi(key.c_str() + 1);
  for (int g = index; g < 2000000; g += kKeys)
    if (value == value_for(g)) return true;
  return false;
}

enum Outcome { kExact, kOtherWholeRecords, kDamagedRecord, kReadError, kRemoved, kOpenFailed, kCrashed, kOutcomes };
const char *const kOutcomeNames[] = {"old or new version exactly",  "other whole records", "damaged record", "read error",
                                     "removed as bad", "open failed",         "reader crashed or hung in the engine"};

// Reads the whole store in a child, so that a crash in reading shows as one.
// `want` or, when given, `orWant` is the exact content expected.
Outcome read_back(const std::string &path, const Records &want, const Records *orWant = nullptr) {
  pid_t pid = fork();
  if (pid == 0) {
    // A store damaged in the write-back can send the engine round a loop of
    // pages for good: a reader still at it after 30 s counts as crashed.
    alarm(30);
    QLIBCErrSetEx(0, nullptr, 0);
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDONLY, 0);
    if (h == nullptr)
      _exit(QLIBCErrGet() == ERR_DB_OPEN_FAILED && access(path.c_str(), F_OK) != 0 ? kRemoved : kOpenFailed);
    void *k = nullptr, *v = nullptr;
    size_t ck = 0, cv = 0;
    QLIBCBdbCursorSetType(h, BDB_CURSOR_FIRST);
    Records got;
    int result = kExact;
    while (QLIBCBdbCursorGet(h, 0, &k, &ck, &v, &cv) == 0) {
      QLIBCBdbCursorSetType(h, BDB_CURSOR_NEXT);
      std::string key(static_cast<char *>(k), ck), value(static_cast<char *>(v), cv);
      if (!whole(key, value)) result = kDamagedRecord;
      got.emplace(std::move(key), std::move(value));
    }
    if (result == kExact && QLIBCErrGet() != ERR_DB_SEQ_FAILED) result = kReadError;
    if (result == kExact && got != want && (orWant == nullptr || got != *orWant)) result = kOtherWholeRecords;
    QLIBCBdbFree(k);
    QLIBCBdbFree(v);
    QLIBCBdbClose(h);
    _exit(result);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFSIGNALED(st)) return kCrashed;
  return WIFEXITED(st) && WEXITSTATUS(st) < kOutcomes ? static_cast<Outcome>(WEXITSTATUS(st)) : kOpenFailed;
}

void sleep_us(long us) {
  struct timespec ts {us / 1000000, (us % 1000000) * 1000};
  nanosleep(&ts, nullptr);
}

// Where the writer is, in memory shared with the test.
struct WriterState {
  std::atomic<int> inWriteBack{0};
  std::atomic<int> closedGenerations{0};  // generations certain to be in the file
  std::atomic<int> closingGenerations{0};  // what the close under way writes
};

}  // namespace

TEST(StoreCrash, KilledWriterLeavesTheStoreAsItsLastCloseLeftIt) {
  TempDir dir;
  const std::string path = dir.file("c.db");
  auto *state = static_cast<WriterState *>(
      mmap(nullptr, sizeof(WriterState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(state, MAP_FAILED);
  std::mt19937 rng(20261222);
  // Three writing patterns: one long session that is never closed, short
  // sessions of 20 writes each closed (written back) before the next, and
  // sessions of one write, where most kills land inside a close.
  // Kills per pattern; QUON_STORE_KILLS raises it for a longer run.
  const int kills = quon_test::count_from_env("QUON_STORE_KILLS", 80);
  for (int batch : {1 << 30, 20, 1}) {
    int outside[kOutcomes] = {}, during[kOutcomes] = {};
    for (int trial = 0; trial < kills; ++trial) {
      unlink(path.c_str());
      {
        BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
        ASSERT_NE(h, nullptr);
        for (int g = 0; g < kInitial; ++g) write_generation(h, g);
        ASSERT_EQ(QLIBCBdbClose(h), 0);
      }
      new (state) WriterState();
      state->closedGenerations = kInitial;
      pid_t writer = fork();
      if (writer == 0) {
        for (int g = kInitial;;) {
          BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR, 0);
          if (h == nullptr) _exit(3);
          for (int j = 0; j < batch; ++j, ++g) write_generation(h, g);
          state->closingGenerations = g;
          state->inWriteBack = 1;
          if (QLIBCBdbClose(h) != 0) _exit(4);
          state->closedGenerations = g;
          state->inWriteBack = 0;
        }
      }
      sleep_us(1000 + static_cast<long>(rng() % 40000));
      kill(writer, SIGKILL);
      int st = 0;
      waitpid(writer, &st, 0);
      ASSERT_TRUE(WIFSIGNALED(st)) << "the writer stopped by itself: " << std::hex << st;
      const bool inWriteBack = state->inWriteBack != 0;
      const Records closing = expected_after(state->closingGenerations);
      const Outcome outcome =
          read_back(path, expected_after(state->closedGenerations), inWriteBack ? &closing : nullptr);
      (inWriteBack ? during : outside)[outcome]++;
      EXPECT_EQ(outcome, kExact) << "sessions of " << batch << " writes, trial " << trial
                                 << (inWriteBack ? " (inside a close): " : ": ") << kOutcomeNames[outcome];
    }
    std::printf("writer sessions of %d writes, killed:\n", batch);
    for (int o = 0; o < kOutcomes; ++o)
      if (outside[o] + during[o] > 0)
        std::printf("  %-30s %3d outside a close, %3d inside one\n", kOutcomeNames[o], outside[o], during[o]);
  }
  munmap(state, sizeof(WriterState));
}

namespace {

// Names in dir other than the store's.
std::vector<std::string> others(const std::string &dir, const std::string &store) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != ".." && n != store) out.push_back(n);
    }
    closedir(d);
  }
  return out;
}

}  // namespace

// Writers killed at any moment, mostly inside a close: the copy a writer
// works on has no name until just before the rename, so a kill leaves a
// copy behind only between the naming and the rename; the next writer
// removes such a copy (its lock is free), so none stays.
TEST(StoreCrash, KilledWritersLeaveNoCopies) {
  TempDir dir;
  const std::string path = dir.file("k.db");
  {
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
    ASSERT_NE(h, nullptr);
    for (int g = 0; g < kInitial; ++g) write_generation(h, g);
    ASSERT_EQ(QLIBCBdbClose(h), 0);
  }
  std::mt19937 rng(20270104);
  const int kills = quon_test::count_from_env("QUON_STORE_COPY_KILLS", 1200);
  int named = 0;
  for (int trial = 0; trial < kills; ++trial) {
    const pid_t writer = fork();
    if (writer == 0) {
      for (int g = kInitial + trial * 100000;; ++g) {
        BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR, 0);
        if (h == nullptr) _exit(3);
        write_generation(h, g);
        if (QLIBCBdbClose(h) != 0) _exit(4);
      }
    }
    sleep_us(static_cast<long>(rng() % 3000));
    kill(writer, SIGKILL);
    int st = 0;
    waitpid(writer, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st)) << "the writer stopped by itself: " << std::hex << st;
    const size_t left = others(dir.path(), "k.db").size();
    EXPECT_LE(left, 1u) << "trial " << trial;
    named += static_cast<int>(left);
  }
  // One more session cleans up after the last kill.
  {
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR, 0);
    ASSERT_NE(h, nullptr);
    write_generation(h, 1);
    EXPECT_EQ(QLIBCBdbClose(h), 0);
  }
  const auto left = others(dir.path(), "k.db");
  std::printf("%d writers killed: %d left a named copy, which the next writer removed; %zu left now\n", kills,
              named, left.size());
  EXPECT_TRUE(left.empty());
}

// Only a dead writer's copy goes: a name of the copies' pattern that holds
// another user's file, a file whose lock is held, or a name of another
// pattern stays.
TEST(StoreCrash, OnlyADeadWritersCopyIsRemoved) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string path = dir.file("s.db");
  {
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
    ASSERT_NE(h, nullptr);
    write_generation(h, 0);
    ASSERT_EQ(QLIBCBdbClose(h), 0);
  }
  const struct {
    const char *name;
    bool nobodys, locked, removed;
  } cases[] = {
      {"s.db.Ab3dE9", false, false, true},   // as a killed writer leaves it
      {"s.db.Xy7wV2", true, false, false},   // another user's
      {"s.db.Lk0ckd", false, true, false},   // a live holder's
      {"s.db.bak", false, false, false},     // not the pattern
      {"s.db.Ab3dE9x", false, false, false}, // not the pattern
      {"t.db.Ab3dE9", false, false, false},  // another store's
  };
  std::vector<int> held;
  for (const auto &c : cases) {
    const std::string p = dir.file(c.name);
    quon_test::write_file(p, "copy");
    if (c.nobodys) {
      ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    }
    if (c.locked) {
      const int fd = open(p.c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
      held.push_back(fd);
    }
  }
  BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(QLIBCBdbClose(h), 0);
  for (const auto &c : cases) EXPECT_EQ(quon_test::file_exists(dir.file(c.name)), !c.removed) << c.name;
  for (int fd : held) close(fd);
}

TEST(StoreCrash, ReadersAndOneWriterUnderTheLockSeeOnlyWholeRecords) {
  TempDir dir;
  const std::string path = dir.file("shared.db"), lock = dir.file("shared.db.lock");
  {
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
    ASSERT_NE(h, nullptr);
    for (int g = 0; g < 50; ++g) write_generation(h, g);
    ASSERT_EQ(QLIBCBdbClose(h), 0);
  }
  // Each session holds the lock from open to close: writes are certain to be
  // in the file only after the close.
  auto session = [&](bool writer, int rounds, int seed) {
    for (int r = 0; r < rounds; ++r) {
      int fd = -1;
      if (QLIBCFileLockTimeByFile(lock.c_str(), writer ? 1 : 0, 10, &fd) != 1) return 10;
      BdbHandle *h = QLIBCBdbOpen(path.c_str(), writer ? O_RDWR : O_RDONLY, 0);
      if (h == nullptr) return 11;
      int bad = 0;
      if (writer) {
        for (int j = 0; j < 40; ++j) write_generation(h, seed + r * 40 + j);
      } else {
        void *k = nullptr, *v = nullptr;
        size_t ck = 0, cv = 0;
        QLIBCBdbCursorSetType(h, BDB_CURSOR_FIRST);
        while (QLIBCBdbCursorGet(h, 1, &k, &ck, &v, &cv) == 0) {
          QLIBCBdbCursorSetType(h, BDB_CURSOR_NEXT);
          bad += !whole(std::string(static_cast<char *>(k), ck), std::string(static_cast<char *>(v), cv));
        }
        if (QLIBCErrGet() != ERR_DB_SEQ_FAILED) bad++;
        QLIBCBdbFree(k);
        QLIBCBdbFree(v);
      }
      QLIBCBdbClose(h);
      QLIBCFileUnlockByFile(fd);
      if (bad) return 12;
    }
    return 0;
  };
  std::vector<pid_t> kids;
  for (int i = 0; i < 4; ++i) {
    pid_t pid = fork();
    if (pid == 0) _exit(session(i == 0, 25, 1000));
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << std::hex << st;
  }
}
