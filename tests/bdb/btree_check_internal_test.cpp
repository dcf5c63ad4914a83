// The structural check of store files: every store the engine writes passes
// (a false alarm would make the library remove a good store), and each kind
// of damage the engine cannot survive is caught.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <vector>

#include "bdb/detail/btree_check.hpp"
#include "bdb/detail/db185.h"
#include "engine_shapes.hpp"
#include "quon_test.hpp"

using quon::store::BtreeVerdict;
using quon_test::key_for;
using quon_test::Shape;
using quon_test::TempDir;

namespace {

// Values run in the order of Shape's fields, with 0 leaving page size or byte order to the engine.
// Lengths are chosen against the page size: a 1500-byte key cannot fit a 1024-byte page and must
// go to overflow pages.
const Shape kShapes[] = {
    {"one record", 0, 0, false, 1, 4, 4, 0},
    {"small records, many pages", 0, 0, false, 20000, 12, 60, 0},
    {"small pages, deep tree", 512, 0, false, 6000, 16, 40, 0},
    {"other byte order", 512, 4321, false, 3000, 16, 40, 0},
    {"overflow values", 0, 0, false, 400, 10, 9000, 0},
    {"overflow keys copied into internal pages", 1024, 0, false, 600, 1500, 30, 0},
    {"duplicates", 0, 0, true, 8000, 3, 50, 0},
    {"most records deleted: free pages", 0, 0, false, 20000, 12, 60, 1},
    {"every other record deleted", 512, 0, false, 6000, 16, 40, 2},
    {"overflow records deleted", 0, 0, false, 400, 10, 9000, 3},
    {"largest pages", 65536, 0, false, 30000, 12, 60, 0},
};

// Runs a shape through the engine and returns the closed file's bytes, or an empty string if the
// store could not be created. Calls with one directory share the path store.db, so the old file is
// unlinked first: create_shape opens without O_TRUNC and would add to the previous shape's
// records.
std::string write_store(const TempDir &dir, const Shape &s) {
  const std::string path = dir.file("store.db");
  unlink(path.c_str());
  DB *db = quon_test::create_shape(path, s);
  EXPECT_NE(db, nullptr);
  if (db == nullptr) return {};
  std::string v(s.valueLen, 'v');
  for (size_t i = 0; i < s.records; ++i) {
    std::string k = key_for(s, i);
    DBT key{k.data(), k.size()}, val{v.data(), v.size()};
    EXPECT_EQ(db->put(db, &key, &val, 0), 0);
  }
  if (s.deleteEvery == 1) {
    // Step 1 keeps the last ten records, so the tree does not end up empty: of 20000, indexes 0 to
    // 19989 go. Adding 10 on the left avoids the unsigned wrap that records - 10 would have below
    // ten.
    for (size_t i = 0; i + 10 < s.records; ++i) {
      std::string k = key_for(s, i);
      DBT key{k.data(), k.size()};
      db->del(db, &key, 0);
    }
  } else if (s.deleteEvery > 1) {
    // Counting starts at 0, so step 3 over 400 records deletes 0, 3 and so on up to 399, 134 in
    // all.
    for (size_t i = 0; i < s.records; i += static_cast<size_t>(s.deleteEvery)) {
      std::string k = key_for(s, i);
      DBT key{k.data(), k.size()};
      db->del(db, &key, 0);
    }
  }
  // The close has to come before the read, because pages still in the engine's cache reach the
  // file then.
  EXPECT_EQ(db->close(db), 0);
  return quon_test::read_file(path);
}

// The flag ok is expected to stay true for sound and damaged bytes alike; what was found is told
// by the verdict alone.
BtreeVerdict verdict(const std::string &bytes) {
  bool ok = true;
  const auto v = quon::store::check_btree(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), ok);
  EXPECT_TRUE(ok);
  return v;
}

// The page fields the damage cases change, in the machine's byte order.
uint32_t field(const std::string &b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// The four bytes from at must lie inside the string, since nothing here extends it.
void set_field(std::string &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
uint16_t field16(const std::string &b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// Page types, held in the low five bits of the flags word at offset 12 of a page.
constexpr uint32_t kInternal = 1, kLeaf = 2, kOverflow = 4;

// Lists the numbers of the whole pages of one type that also carry their own number at offset 0,
// for stores in the machine's byte order. The meta page, number 0, is left out. In a 2048-byte
// file with 512-byte pages the loop looks at pages 1 to 3, as page 4 would end at 2560.
std::vector<uint32_t> pages_of(const std::string &b, uint32_t psize, uint32_t type) {
  std::vector<uint32_t> out;
  for (uint32_t pg = 1; (pg + 1) * size_t(psize) <= b.size(); ++pg)
    if ((field(b, pg * size_t(psize) + 12) & 0x1f) == type && field(b, pg * size_t(psize)) == pg) out.push_back(pg);
  return out;
}

}  // namespace

TEST(BtreeCheck, EveryStoreTheEngineWritesIsSound) {
  TempDir dir;
  for (const Shape &s : kShapes) {
    const std::string bytes = write_store(dir, s);
    EXPECT_EQ(verdict(bytes), BtreeVerdict::kSound) << s.name;
  }
  // A file of no bytes has a verdict of its own, apart from damage.
  EXPECT_EQ(verdict(""), BtreeVerdict::kEmpty);
}

// Both stores are first shown to be sound, so a bad verdict further down comes from the one change
// its case makes.
TEST(BtreeCheck, DamageTheEngineCannotSurviveIsCaught) {
  TempDir dir;
  const Shape deep{"", 512, 0, false, 6000, 16, 40, 0};
  // A 5000-byte value needs at least five 1024-byte pages, which gives overflow pages that link to
  // one another.
  const Shape ovfl{"", 1024, 0, false, 300, 10, 5000, 0};
  const std::string base = write_store(dir, deep), big = write_store(dir, ovfl);
  ASSERT_EQ(verdict(base), BtreeVerdict::kSound);
  ASSERT_EQ(verdict(big), BtreeVerdict::kSound);
  const uint32_t ps = 512, bps = 1024;
  const auto leaves = pages_of(base, ps, kLeaf), internals = pages_of(base, ps, kInternal);
  const auto chains = pages_of(big, bps, kOverflow);
  ASSERT_GT(leaves.size(), 10u);
  ASSERT_GT(internals.size(), 2u);
  ASSERT_GT(chains.size(), 10u);
  uint32_t linked = 0;  // an overflow page with a successor
  for (uint32_t pg : chains)
    if (field(big, pg * size_t(bps) + 8) != 0) linked = pg;
  // 0 can stand for none found because pages_of starts at page 1.
  ASSERT_NE(linked, 0u);
  // These two are byte offsets, not page numbers; a case gets the number back by dividing by 512.
  const size_t leaf = leaves[leaves.size() / 2] * size_t(ps);
  const size_t inner = internals[internals.size() / 2] * size_t(ps);

  struct Case {
    const char *name;
    const std::string *from;
    // A plain function pointer, so the lambdas capture nothing and get their positions as
    // arguments: leaf and inner as byte offsets, chainPage as a page number.
    void (*damage)(std::string &b, size_t leaf, size_t inner, uint32_t chainPage);
  };
  // Offsets used below: in the meta page, 8 is the page size and 12 the head of the free list. In
  // a page header, 0 is the page's own number, 4 the previous page, 8 the next, 16 and 18 the
  // lower and upper bounds of the free space, and 20 the first index slot.
  const Case cases[] = {
      {"bad magic", &base, [](std::string &b, size_t, size_t, uint32_t) { b[0] ^= 1; }},
      {"page size not even", &base, [](std::string &b, size_t, size_t, uint32_t) { set_field(b, 8, 513); }},
      {"meta page only", &base, [](std::string &b, size_t, size_t, uint32_t) { b.resize(512); }},
      {"truncated at a page bound", &base, [](std::string &b, size_t, size_t, uint32_t) { b.resize(b.size() / 2 / 512 * 512); }},
      {"page number wrong", &base, [](std::string &b, size_t l, size_t, uint32_t) { set_field(b, l, 3); }},
      {"leaf chain loops back", &base, [](std::string &b, size_t l, size_t, uint32_t) { set_field(b, l + 8, field(b, l + 4)); }},
      {"leaf chain points past the file", &base, [](std::string &b, size_t l, size_t, uint32_t) { set_field(b, l + 8, 1u << 30); }},
      {"leaf chain skips a leaf", &base, [](std::string &b, size_t l, size_t, uint32_t) {
         // The chain stays well formed but passes over one leaf that the tree still reaches from
         // above.
         const uint32_t next = field(b, l + 8);
         set_field(b, l + 8, field(b, next * size_t(512) + 8));
       }},
      {"entry offset outside the page", &base, [](std::string &b, size_t l, size_t, uint32_t) { b[l + 20] = char(0xff), b[l + 21] = char(0xff); }},
      {"free-space bounds crossed", &base, [](std::string &b, size_t l, size_t, uint32_t) {
         // The lower bound takes the old upper one and the upper bound goes 2 below it: an upper
         // bound of 300 gives 300 and 298.
         const uint16_t up = field16(b, l + 18);
         std::memcpy(&b[l + 16], &up, 2);
         const uint16_t low = static_cast<uint16_t>(up - 2);
         std::memcpy(&b[l + 18], &low, 2);
       }},
      {"key length past the page", &base, [](std::string &b, size_t l, size_t, uint32_t) {
         // The first slot gives the entry's position within the page, and a leaf entry begins with
         // its key length.
         set_field(b, l + field16(b, l + 20), 4000);
       }},
      {"child is the root", &base, [](std::string &b, size_t, size_t i, uint32_t) { set_field(b, i + field16(b, i + 20) + 4, 1); }},
      {"child is its own parent", &base, [](std::string &b, size_t, size_t i, uint32_t) {
         // The child's page number sits 4 bytes into an internal entry.
         set_field(b, i + field16(b, i + 20) + 4, static_cast<uint32_t>(i / 512));
       }},
      {"entry reaching 4 bytes into the next", &base, [](std::string &b, size_t l, size_t, uint32_t) {
         // The entry at the lowest offset is given a key long enough to end
         // 4 bytes inside the entry just above it.
         const uint32_t n = (field16(b, l + 16) - 20u) / 2;
         // 0xffff is beyond any offset in a 512-byte page, so both searches for a minimum can
         // start from it.
         uint32_t lo = 0xffff, above = 0xffff;
         for (uint32_t i = 0; i < n; ++i) lo = std::min<uint32_t>(lo, field16(b, l + 20 + 2 * i));
         for (uint32_t i = 0; i < n; ++i) {
           const uint32_t off = field16(b, l + 20 + 2 * i);
           if (off > lo) above = std::min(above, off);
         }
         // An entry is 9 bytes of header, then key, then value. With entries at 400 and 468 and a
         // 40-byte value, the key length becomes 68 - 9 - 40 + 4 = 23, and the entry ends at 400 +
         // 9 + 23 + 40 = 472, 4 bytes into its neighbour.
         set_field(b, l + lo, above - lo - 9 - field(b, l + lo + 4) + 4);
       }},
      {"leaf page emptied", &base, [](std::string &b, size_t l, size_t, uint32_t) { b[l + 16] = 20, b[l + 17] = 0; }},
      {"internal page empty", &base, [](std::string &b, size_t, size_t i, uint32_t) { b[i + 16] = 20, b[i + 17] = 0; }},
      {"overflow chain loops", &big, [](std::string &b, size_t, size_t, uint32_t c) { set_field(b, c * size_t(1024) + 8, c); }},
      {"overflow page turned into a leaf", &big, [](std::string &b, size_t, size_t, uint32_t c) { set_field(b, c * size_t(1024) + 12, kLeaf); }},
      {"free list into the tree", &base, [](std::string &b, size_t l, size_t, uint32_t) { set_field(b, 12, static_cast<uint32_t>(l / 512)); }},
  };
  for (const Case &c : cases) {
    // Each case damages a fresh copy, so changes do not add up. The leaf and inner offsets belong
    // to base and the linked page to big; a case may use just those of its own store.
    std::string b = *c.from;
    c.damage(b, leaf, inner, linked);
    EXPECT_EQ(verdict(b), BtreeVerdict::kBadFormat) << c.name;
  }
}

// The engine swaps a page of the other byte order in place as it reads it,
// entry by entry: two index slots naming one entry swap it twice, and its
// sizes come out wrong. Harmless in the machine's order, fatal in the other.
TEST(BtreeCheck, EntrySharedByTwoSlotsIsCaughtInEitherByteOrder) {
  TempDir dir;
  // Little-endian and big-endian: on either kind of machine one pass is in its own order and the
  // other is swapped.
  for (int lorder : {1234, 4321}) {
    const Shape s{"", 512, lorder, false, 300, 16, 40, 0};
    std::string b = write_store(dir, s);
    ASSERT_EQ(verdict(b), BtreeVerdict::kSound) << lorder;
    // A leaf with at least two entries: its second slot made its first.
    const bool swapped = b[0] == 0;  // the magic's high byte first
    for (size_t at = 512; at + 512 <= b.size(); at += 512) {
      const uint32_t type = swapped ? __builtin_bswap32(field(b, at + 12)) : field(b, at + 12);
      const uint16_t lower = swapped ? __builtin_bswap16(field16(b, at + 16)) : field16(b, at + 16);
      // Two-byte slots follow the 20-byte header, so a lower bound of 24 means two entries.
      if ((type & 0x1f) == kLeaf && lower >= 24) {
        // The slot's raw bytes are copied, which needs no swap in either order. If no leaf had
        // matched, the store would stay sound and the last check would fail.
        b[at + 22] = b[at + 20];
        b[at + 23] = b[at + 21];
        break;
      }
    }
    EXPECT_EQ(verdict(b), BtreeVerdict::kBadFormat) << lorder;
  }
}
