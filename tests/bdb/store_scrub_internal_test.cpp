// Stores carry no heap leftovers: the engine writes pages from blocks of
// malloc whose unused bytes hold whatever the process freed there before.
// Each case first leaves a recognisable marker all over the freed heap, then
// writes a store; the engine's own file shows the marker (outside the
// sanitizer builds, whose allocators neither reuse freed blocks at once nor
// leave new ones as they were), the scrubbed one never does, and the
// scrubbed file reads back exactly as the engine's: same records, same dump,
// same verdict of the page check.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bdb/detail/btree_check.hpp"
#include "bdb/detail/db185.h"
#include "bdb/detail/store_scrub.hpp"
#include "engine_shapes.hpp"
#include "quon_test.hpp"

using quon_test::key_for;
using quon_test::Shape;
using quon_test::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainHeap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kPlainHeap = false;
#else
constexpr bool kPlainHeap = true;
#endif
#else
constexpr bool kPlainHeap = true;
#endif

constexpr char kMarker[] = "HEAPLEFTOVER";

// Blocks of the sizes the engine asks for (its page buffers), filled with
// the marker and freed; a block kept after them stops the freed space from
// going back to the system.
void leave_heap_leftovers() {
  std::vector<void *> blocks;
  const size_t pages[] = {512, 1024, 4096, 65536};
  for (int round = 0; round < 8; ++round)
    for (size_t page : pages)
      for (size_t n = page; n <= page + 96; n += 16) {
      char *p = static_cast<char *>(std::malloc(n));
      if (p == nullptr) continue;
      for (size_t i = 0; i < n; ++i) p[i] = kMarker[i % (sizeof kMarker - 1)];
      blocks.push_back(p);
      }
  static void *fence = std::malloc(64);
  (void)fence;
  for (void *p : blocks) std::free(p);
}

// Any 12 bytes of the repeated marker: a gap that short shows it too.
bool has_marker(const std::string &bytes) {
  const std::string m = kMarker;
  for (size_t r = 0; r < m.size(); ++r)
    if (bytes.find(m.substr(r) + m.substr(0, r)) != std::string::npos) return true;
  return false;
}

const Shape kShapes[] = {
    {"one record", 0, 0, false, 1, 4, 4, 0},
    {"small records, page splits", 0, 0, false, 5000, 12, 60, 0},
    {"small pages, deep tree", 512, 0, false, 3000, 16, 40, 0},
    {"odd lengths: padded entries", 1024, 0, false, 2000, 13, 21, 0},
    {"overflow values", 0, 0, false, 200, 10, 9001, 0},
    {"overflow keys copied into internal pages", 1024, 0, false, 300, 1501, 30, 0},
    {"duplicates", 0, 0, true, 4000, 3, 50, 0},
    {"most records deleted: free pages", 0, 0, false, 8000, 12, 60, 1},
    {"every other record deleted", 512, 0, false, 3000, 16, 40, 2},
    {"overflow records deleted", 0, 0, false, 200, 10, 9001, 3},
    {"largest pages", 65536, 0, false, 20000, 12, 60, 0},
    {"other byte order", 512, 4321, false, 3000, 16, 40, 2},
    {"other byte order, overflow keys", 1024, 4321, false, 300, 1501, 30, 0},
};

std::string value_for(const Shape &s, size_t i) {
  std::string v = "v" + std::to_string(i) + ":";
  while (v.size() < s.valueLen) v.push_back(static_cast<char>('a' + (v.size() + i) % 26));
  v.resize(s.valueLen);
  return v;
}

bool deleted(const Shape &s, size_t i) {
  if (s.deleteEvery == 1) return i + 10 < s.records;
  return s.deleteEvery > 1 && i % static_cast<size_t>(s.deleteEvery) == 0;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs expected(const Shape &s) {
  Pairs out;
  for (size_t i = 0; i < s.records; ++i)
    if (!deleted(s, i) || s.dup) out.emplace_back(key_for(s, i), value_for(s, i));
  if (s.dup && s.deleteEvery != 0) out.clear();  // not combined in the table
  std::sort(out.begin(), out.end());
  return out;
}

// The engine writes the store in a child whose heap holds the marker.
void engine_write(const std::string &path, const Shape &s) {
  unlink(path.c_str());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    leave_heap_leftovers();
    DB *db = quon_test::create_shape(path, s);
    if (db == nullptr) _exit(2);
    for (size_t i = 0; i < s.records; ++i) {
      std::string k = key_for(s, i), v = value_for(s, i);
      DBT key{k.data(), k.size()}, val{v.data(), v.size()};
      if (db->put(db, &key, &val, 0) != 0) _exit(3);
    }
    for (size_t i = 0; i < s.records; ++i) {
      if (!deleted(s, i) || s.dup) continue;
      std::string k = key_for(s, i);
      DBT key{k.data(), k.size()};
      if (db->del(db, &key, 0) != 0) _exit(4);
    }
    _exit(db->close(db) == 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The engine's walk of a file, records as stored, sorted.
Pairs engine_walk(const std::string &path) {
  Pairs out;
  DB *db = dbopen(path.c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
  EXPECT_NE(db, nullptr) << path;
  if (db == nullptr) return out;
  DBT k{}, v{};
  for (unsigned flag = R_FIRST; db->seq(db, &k, &v, flag) == 0; flag = R_NEXT)
    out.emplace_back(std::string(static_cast<char *>(k.data), k.size), std::string(static_cast<char *>(v.data), v.size));
  db->close(db);
  std::sort(out.begin(), out.end());
  return out;
}

std::string dump_output(const std::string &path) {
  const std::string cmd = "db_dump185 " + path;
  FILE *p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return {};
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

quon::store::BtreeVerdict verdict(const std::string &bytes) {
  bool ok = true;
  const auto v = quon::store::check_btree(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), ok);
  EXPECT_TRUE(ok);
  return v;
}

std::string scrubbed(std::string bytes) {
  EXPECT_TRUE(quon::store::scrub_btree(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size()));
  return bytes;
}

}  // namespace

TEST(StoreScrub, EngineFilesLoseTheLeftoversAndKeepTheirRecords) {
  TempDir dir;
  size_t controlsWithMarker = 0;
  for (const Shape &s : kShapes) {
    SCOPED_TRACE(s.name);
    const std::string raw = dir.file("raw.db"), clean = dir.file("clean.db");
    engine_write(raw, s);
    const std::string before = quon_test::read_file(raw);
    ASSERT_EQ(verdict(before), quon::store::BtreeVerdict::kSound);
    if (has_marker(before)) ++controlsWithMarker;
    const std::string after = scrubbed(before);
    quon_test::write_file(clean, after);

    EXPECT_FALSE(has_marker(after));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
      if (after[i] != before[i]) {
        ASSERT_EQ(after[i], 0) << "byte " << i << " changed to something but zero";
      }
    EXPECT_EQ(verdict(after), quon::store::BtreeVerdict::kSound);
    EXPECT_EQ(dump_output(clean), dump_output(raw));
    const Pairs want = expected(s);
    EXPECT_EQ(engine_walk(clean), want);
    // A lookup of every key, through the tree's internal pages, comes out
    // as in the engine's own file (long keys copied into internal pages can
    // miss in both).
    DB *db = dbopen(clean.c_str(), O_RDONLY, 0, DB_BTREE, nullptr), *orig = dbopen(raw.c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
    ASSERT_NE(db, nullptr);
    ASSERT_NE(orig, nullptr);
    size_t found = 0;
    for (const auto &[k, v] : want) {
      DBT key{const_cast<char *>(k.data()), k.size()}, val{}, origVal{};
      const int got = db->get(db, &key, &val, 0);
      ASSERT_EQ(got, orig->get(orig, &key, &origVal, 0)) << k;
      if (got != 0) continue;
      ++found;
      EXPECT_EQ(std::string(static_cast<char *>(val.data), val.size),
                std::string(static_cast<char *>(origVal.data), origVal.size));
      if (!s.dup) {
        EXPECT_EQ(std::string(static_cast<char *>(val.data), val.size), v);
      }
    }
    EXPECT_GT(found, 0u);
    db->close(db);
    orig->close(orig);
    // A second scrub finds nothing more to do.
    EXPECT_EQ(scrubbed(after), after);
  }
  // Without leftovers in the engine's own files this test would show nothing.
  if (kPlainHeap) {
    EXPECT_EQ(controlsWithMarker, std::size(kShapes));
  }
}

// What the scrub cannot place keeps every byte: a file that is not a store,
// a page whose header does not parse, a page reached in two roles.
TEST(StoreScrub, WhatItCannotPlaceKeepsItsBytes) {
  TempDir dir;
  const Shape deep{"", 512, 0, false, 3000, 16, 40, 2};
  const std::string path = dir.file("base.db");
  engine_write(path, deep);
  const std::string base = quon_test::read_file(path);
  const uint32_t ps = 512;
  auto u32 = [](const std::string &b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  // A leaf with free space that holds something, and a free page.
  uint32_t leaf = 0;
  for (uint32_t pg = 2; (pg + 1) * size_t(ps) <= base.size() && leaf == 0; ++pg) {
    const size_t at = pg * size_t(ps);
    uint16_t lower, upper;
    std::memcpy(&lower, base.data() + at + 16, 2);
    std::memcpy(&upper, base.data() + at + 18, 2);
    if ((u32(base, at + 12) & 0x1f) == 2 && upper > lower + 8) leaf = pg;
  }
  const uint32_t freePage = u32(base, 12);
  ASSERT_NE(leaf, 0u);
  ASSERT_NE(freePage, 0u);

  struct Case {
    const char *name;
    void (*change)(std::string &b, uint32_t leaf, uint32_t freePage);
    uint32_t keptPage;  // 0: the whole file
  };
  const Case cases[] = {
      {"bad magic", [](std::string &b, uint32_t, uint32_t) { b[0] ^= 1; }, 0},
      {"unknown version", [](std::string &b, uint32_t, uint32_t) { b[4] ^= 0x40; }, 0},
      {"free-space bounds crossed", [](std::string &b, uint32_t l, uint32_t) {
         const size_t at = l * size_t(512);
         std::memcpy(&b[at + 16], "\xf0\x01", 2);
         std::memcpy(&b[at + 18], "\x20\x00", 2);
       }, 1},
      {"entry offset outside the page", [](std::string &b, uint32_t l, uint32_t) {
         b[l * size_t(512) + 20] = char(0xff), b[l * size_t(512) + 21] = char(0x7f);
       }, 1},
      {"free page also in the tree", [](std::string &b, uint32_t l, uint32_t) {
         std::memcpy(&b[12], &l, 4);
       }, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = base;
    // Leftover-like bytes in the leaf's free space and the free page's body.
    {
      uint16_t lower;
      std::memcpy(&lower, b.data() + leaf * size_t(ps) + 16, 2);
      std::memset(&b[leaf * size_t(ps) + lower], 'L', 8);
    }
    std::memset(&b[freePage * size_t(ps) + 100], 'F', 8);
    c.change(b, leaf, freePage);
    const std::string after = scrubbed(b);
    if (c.keptPage == 0) {
      EXPECT_EQ(after, b);
      continue;
    }
    EXPECT_EQ(after.substr(leaf * size_t(ps), ps), b.substr(leaf * size_t(ps), ps));
    // The rest of the file is still scrubbed.
    EXPECT_NE(after, b);
  }
}

// The library's close scrubs what it writes: a writer whose heap holds the
// marker leaves none of it in the store, and the records read back.
TEST(StoreScrub, ClosedStoresCarryNoLeftovers) {
  TempDir dir;
  const std::string path = dir.file("lib.db");
  struct Step {
    const char *name;
    size_t records, keyLen, valueLen;
    int deleteEvery;
  };
  const Step steps[] = {
      {"small values", 10, 5, 7, 0},
      {"many records with page splits", 6000, 14, 50, 0},
      {"overflow values", 150, 8, 7000, 0},
      {"deletes that free pages", 6000, 14, 50, 1},
  };
  for (const Step &st : steps) {
    SCOPED_TRACE(st.name);
    unlink(path.c_str());
    const Shape s{st.name, 0, 0, false, st.records, st.keyLen, st.valueLen, st.deleteEvery};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      leave_heap_leftovers();
      BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
      if (h == nullptr) _exit(2);
      for (size_t i = 0; i < s.records; ++i) {
        const std::string k = key_for(s, i), v = value_for(s, i);
        if (QLIBCBdbSet(h, k.data(), k.size(), v.data(), v.size()) != 0) _exit(3);
      }
      for (size_t i = 0; i < s.records; ++i) {
        const std::string k = key_for(s, i);
        if (deleted(s, i) && QLIBCBdbDelete(h, k.data(), k.size()) != 0) _exit(4);
      }
      _exit(QLIBCBdbClose(h) == 0 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string bytes = quon_test::read_file(path);
    EXPECT_FALSE(has_marker(bytes));
    EXPECT_EQ(verdict(bytes), quon::store::BtreeVerdict::kSound);
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDONLY, 0);
    ASSERT_NE(h, nullptr);
    for (const auto &[k, v] : expected(s)) {
      void *buf = nullptr;
      size_t cb = 0;
      ASSERT_EQ(QLIBCBdbGet(h, k.data(), k.size(), &buf, &cb), 0) << k;
      EXPECT_EQ(std::string(static_cast<char *>(buf), cb), v);
      QLIBCBdbFree(buf);
    }
    QLIBCBdbClose(h);
  }
}

// The engine follows an overflow chain's links without looking at the pages
// it reaches: a chain the scrub finds broken (a page not under its own
// number) is still read as data, also where a shorter chain from the same
// first page ends sooner. Stores found by fuzzing, each with values whose
// chains share pages that way: every value reads back as before the scrub.
TEST(StoreScrub, PagesOfBrokenChainsKeepTheirBytes) {
  TempDir dir;
  for (const char *name : {"cb331de5", "582097c5", "e7e98a05", "17ccd1e7"}) {
    SCOPED_TRACE(name);
    const std::string raw = quon_test::read_file(std::string(QUON_SOURCE_DIR "/fuzz/corpus/store_scrub/") + name);
    ASSERT_EQ(raw.size(), 5120u);
    ASSERT_EQ(verdict(raw), quon::store::BtreeVerdict::kSound);
    const std::string before = dir.file("before.db"), after = dir.file("after.db");
    quon_test::write_file(before, raw);
    const std::string clean = scrubbed(raw);
    quon_test::write_file(after, clean);
    const Pairs want = engine_walk(before);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(engine_walk(after), want);
    EXPECT_NE(clean, raw);  // the rest of the file is still scrubbed
  }
}
