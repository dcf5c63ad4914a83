// A corpus of damaged stores read through the library, for reading and for
// writing: random bytes over interior pages, truncated files, loops in the
// leaf chain, the tree and the overflow chains. Each is read in a child (so
// a crash shows as one, and a hang as the alarm): none may crash or hang;
// each is refused as a bad-format file (a reader leaves it, a writer sets it
// aside under a new name), or opens and is read to
// the end of both cursor walks and every get. A damaged store can read back
// different bytes than were written: the format carries no checksums.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "quon_test.hpp"
#include "store_fixture.hpp"

using quon_test::TempDir;

namespace {

constexpr int kRecords = 1500;
constexpr uint32_t kPage = 4096;

std::string key_for(int i) { return "key/" + std::to_string((i * 7919) % 100003) + "/" + std::to_string(i); }
// Most values fit a page; every 50th needs overflow pages.
std::string value_for(int i) { return std::string(i % 50 == 0 ? 9000 + i : 30 + i % 200, static_cast<char>('a' + i % 26)); }

uint32_t field(const std::string &b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void set_field(std::string &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

enum Outcome { kRefused, kRead, kReadDiffering, kOpenOtherError, kCrashed, kHung, kOutcomes };
const char *const kNames[] = {"refused as bad format", "read as written", "read, other bytes",
                              "open failed otherwise", "crashed", "hung"};

// Opens and reads everything once, in a child.
Outcome read_in_child(const std::string &path, int flags) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    QLIBCErrSetEx(0, nullptr, 0);
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), flags, 0);
    if (h == nullptr) {
      const bool kept = access(path.c_str(), F_OK) == 0;
      const bool writer = (flags & O_ACCMODE) == O_RDWR;
      _exit(QLIBCErrGet() == ERR_DB_OPEN_FAILED && kept != writer ? kRefused : kOpenOtherError);
    }
    bool same = true;
    void *k = nullptr, *v = nullptr;
    size_t ck = 0, cv = 0;
    for (int dir : {BDB_CURSOR_NEXT, BDB_CURSOR_PREV}) {
      QLIBCBdbCursorSetType(h, dir == BDB_CURSOR_NEXT ? BDB_CURSOR_FIRST : BDB_CURSOR_LAST);
      int n = 0;
      while (QLIBCBdbCursorGet(h, 0, &k, &ck, &v, &cv) == 0) {
        QLIBCBdbCursorSetType(h, dir);
        // A cursor going on past every page the file can hold is a hang.
        if (++n > 4 * kRecords) _exit(kHung);
      }
      same = same && n == kRecords && QLIBCErrGet() == ERR_DB_SEQ_FAILED;
    }
    for (int i = 0; i < kRecords; ++i) {
      const std::string key = key_for(i);
      if (QLIBCBdbGet(h, key.data(), key.size(), &v, &cv) != 0 ||
          std::string(static_cast<char *>(v), cv) != value_for(i))
        same = false;
    }
    QLIBCBdbFree(k);
    QLIBCBdbFree(v);
    QLIBCBdbClose(h);
    _exit(same ? kRead : kReadDiffering);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFSIGNALED(st)) return WTERMSIG(st) == SIGALRM ? kHung : kCrashed;
  return WIFEXITED(st) && WEXITSTATUS(st) < kOutcomes ? static_cast<Outcome>(WEXITSTATUS(st)) : kCrashed;
}

}  // namespace

TEST(StoreDamage, NoDamagedStoreCrashesOrHangsAReader) {
  TempDir dir;
  const std::string src = dir.file("base.db");
  {
    BdbHandle *h = QLIBCBdbOpen(src.c_str(), O_RDWR | O_CREAT, 0);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      const std::string k = key_for(i), v = value_for(i);
      ASSERT_EQ(QLIBCBdbSet(h, k.data(), k.size(), v.data(), v.size()), 0);
    }
    ASSERT_EQ(QLIBCBdbClose(h), 0);
  }
  const std::string base = quon_test::read_file(src);
  const uint32_t pages = static_cast<uint32_t>(base.size() / kPage);
  ASSERT_GT(pages, 20u);
  std::vector<uint32_t> leaves;
  for (uint32_t pg = 1; pg < pages; ++pg)
    if ((field(base, pg * size_t(kPage) + 12) & 0x1f) == 2) leaves.push_back(pg);
  ASSERT_GT(leaves.size(), 4u);

  std::mt19937 rng(17);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  // The corpus, made one file at a time: case i of kinds in turn.
  struct Kind {
    const char *name;
    int count;
  };
  // QUON_STORE_DAMAGE_ROUNDS times this corpus, for a longer run.
  const int rounds = quon_test::count_from_env("QUON_STORE_DAMAGE_ROUNDS", 1);
  const Kind kinds[] = {{"random bytes", 200 * rounds},
                        {"truncated", 40 * rounds},
                        {"leaf chain loop", 40 * rounds},
                        {"header word", 20 * rounds}};
  auto damaged = [&](int kind, int i) {
    std::string b = base;
    switch (kind) {
      case 0: {
        // Random bytes over a random stretch of interior pages.
        const size_t at = kPage + pick(static_cast<uint32_t>(b.size() - kPage));
        const size_t n = 1 + pick(i % 4 == 0 ? 2 * kPage : 16);
        for (size_t j = at; j < at + n && j < b.size(); ++j) b[j] = static_cast<char>(rng());
        break;
      }
      case 1:
        // Cut at a page bound or anywhere.
        b.resize(i % 2 ? (1 + pick(pages - 1)) * size_t(kPage) : 1 + pick(static_cast<uint32_t>(base.size() - 1)));
        break;
      case 2: {
        // A leaf's right sibling made an earlier leaf (or itself), or its
        // left sibling a later one.
        const uint32_t a = leaves[pick(static_cast<uint32_t>(leaves.size()))];
        const uint32_t c = leaves[pick(static_cast<uint32_t>(leaves.size()))];
        set_field(b, a * size_t(kPage) + (i % 2 ? 8 : 4), c);
        break;
      }
      default:
        // Any 32-bit word of a page header (numbers, links, flags, bounds)
        // set to a page number of the file.
        set_field(b, (1 + pick(pages - 1)) * size_t(kPage) + 4 * pick(5), pick(pages));
        break;
    }
    return b;
  };

  int seen[2][kOutcomes] = {};
  int files = 0;
  const std::string path = dir.file("damaged.db");
  for (int kind = 0; kind < 4; ++kind) {
    for (int i = 0; i < kinds[kind].count; ++i, ++files) {
      const std::string bytes = damaged(kind, i);
      for (int w = 0; w < 2; ++w) {
        quon_test::write_file(path, bytes);
        const Outcome o = read_in_child(path, w ? O_RDWR : O_RDONLY);
        seen[w][o]++;
        const char *who = w ? " writer" : " reader";
        EXPECT_NE(o, kCrashed) << kinds[kind].name << " #" << i << who;
        EXPECT_NE(o, kHung) << kinds[kind].name << " #" << i << who;
        EXPECT_NE(o, kOpenOtherError) << kinds[kind].name << " #" << i << who;
        unlink(path.c_str());
        for (const std::string &aside : store_test::names_starting(dir.path(), "damaged.db.bad-"))
          unlink(dir.file(aside).c_str());
      }
    }
  }
  std::printf("%d damaged stores:\n", files);
  for (int o = 0; o < kOutcomes; ++o)
    std::printf("  %-24s %3d reading, %3d writing\n", kNames[o], seen[0][o], seen[1][o]);
}
