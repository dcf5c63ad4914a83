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
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/mman.h>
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
