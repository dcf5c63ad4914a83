// The string hash table: hash code, probing, growth, moved texts, serialising, failures.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "container_support.hpp"
#include "quon_test.hpp"

using quon_test::clear_err;
using ctest::hash_consistent;
using quon_test::recorded;
using Pairs = std::map<std::string, std::string>;

namespace {

// Reads the slots directly rather than by look-up, so it does not depend on probing. Empty and
// deleted slots both have a null key and are skipped. The texts are copied, so the result outlives
// the table.
Pairs pairs_of(const SzHash *h) {
  Pairs out;
  for (int i = 0; i < h->nSlot; ++i)
    if (h->pair[i].pszKey) out[h->pair[i].pszKey] = h->pair[i].pszValue;
  return out;
}

// The table is one block: a 24-byte header, 16 bytes per slot, then the text pool. With 31 slots
// and a pool of 512 that is 24 + 496 + 512 = 1032 bytes.
size_t image_size(const SzHash *h) { return 24 + 16 * static_cast<size_t>(h->nSlot) + h->nPoolSize; }

// Copies the eight bytes out instead of casting, so alignment and the type stored there do not
// matter.
uint64_t field_at(const void *image, size_t off) {
  uint64_t v;
  std::memcpy(&v, static_cast<const char *>(image) + off, sizeof v);
  return v;
}

// A table with collisions, an update in place, a longer update, a removal
// and a re-added key: every kind of slot and dead text.
SzHash *busy_table() {
  // Starts with 31 slots, so forty keys force the table to grow. Any insertion may replace the
  // block, which is why SetValue takes the address of h.
  SzHash *h = QLIBCSzHashAlloc(0);
  for (int i = 0; i < 40; ++i)
    QLIBCSzHashSetValue(&h, ("key" + std::to_string(i)).c_str(), ("value " + std::to_string(i)).c_str());
  QLIBCSzHashSetValue(&h, "a", "1");
  // "short" needs 6 bytes and fits over the 8 of "value 2". The longer text for key3 does not fit,
  // so it goes to the end of the pool and the old one stays behind as dead bytes.
  QLIBCSzHashSetValue(&h, "key2", "short");
  QLIBCSzHashSetValue(&h, "key3", "a much longer value than before");
  QLIBCSzHashRemoveKey(h, "key7");
  QLIBCSzHashRemoveKey(h, "a");
  QLIBCSzHashSetValue(&h, "a", "again");
  return h;
}

}  // namespace

TEST(SzHashAlloc, ThirtyOneSlotsAndAPoolOfAtLeast512) {
  struct {
    int ask, pool;
  } cases[] = {{0, 512}, {100, 512}, {-5, 512}, {512, 512}, {1024, 1024}};
  // A request below 512, zero and negative ones included, is raised to 512; larger ones are kept.
  for (const auto &c : cases) {
    SzHash *h = QLIBCSzHashAlloc(c.ask);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->nSlot, 31);
    EXPECT_EQ(h->nPoolSize, c.pool) << c.ask;
    EXPECT_EQ(h->nPoolFree, c.pool);
    EXPECT_EQ(h->nPair, 0);
    // The pool starts right behind the last slot, so the address one past pair[30] is its first
    // byte.
    EXPECT_EQ(h->pPoolNext, reinterpret_cast<char *>(&h->pair[31]));
    for (int i = 0; i < 31; ++i) EXPECT_TRUE(h->pair[i].pszKey == nullptr && h->pair[i].pszValue == nullptr);
    QLIBCSzHashFree(h);
  }
  QLIBCSzHashFree(nullptr);
}

TEST(SzHashCode, SumOfLittleEndianGroupsModuloTheSlots) {
  // Four bytes form a group with the first byte lowest, and a short last group is filled with
  // zeros. "a" is 97, and 97 % 31 = 4; "abc" is 0x636261 = 6513249, which leaves 25. A null key or
  // a slot count below 1 gives -1.
  struct {
    const char *key;
    int slots, want;
  } cases[] = {
      {"a", 31, 4}, {"abc", 31, 25}, {"abcd", 31, 13}, {"key2", 31, 4}, {"", 31, 0},
      {"abcde", 31, static_cast<int>((0x64636261u + 0x65u) % 31)},
      {"\xff\xff\xff\xff\xff", 119, static_cast<int>((0xffffffffu + 0xffu) % 119)},  // wraps, unsigned
      {"abcdefgh", 1000003, static_cast<int>((0x64636261u + 0x68676665u) % 1000003)},
      {nullptr, 31, -1}, {"a", 0, -1}, {"a", -7, -1},
  };
  // The key is replaced in the message when null, because streaming a null char pointer is
  // undefined.
  for (const auto &c : cases) EXPECT_EQ(QLIBCRadixHashCode(c.key, c.slots), c.want) << (c.key ? c.key : "NULL");
}

TEST(SzHashProbe, CollidingKeysAndReuseAfterRemoval) {
  SzHash *h = QLIBCSzHashAlloc(0);
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "a", "first"), 4);
  // "key2" has the same home slot 4 as "a", so it moves on to slot 5.
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "key2", "second"), 5);
  EXPECT_STREQ(QLIBCSzHashGetValue(h, "a"), "first");
  EXPECT_STREQ(QLIBCSzHashGetValue(h, "key2"), "second");
  // Removal clears only the key pointer. The returned text still lies in the pool, so it can be
  // read after the call.
  EXPECT_STREQ(QLIBCSzHashRemoveKey(h, "a"), "first");
  EXPECT_EQ(h->pair[4].pszKey, nullptr);
  EXPECT_STREQ(h->pair[4].pszValue, "first");  // the deleted marker
  EXPECT_EQ(QLIBCSzHashGetValue(h, "a"), nullptr);
  EXPECT_STREQ(QLIBCSzHashGetValue(h, "key2"), "second");  // probing passes the deleted slot
  // Slot 5 is held by "key2", so 6 is the first slot of the run that was never used.
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "a", "back"), 6);       // not the deleted home slot
  // A key from an earlier home whose run meets the deleted slot takes it.
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "\x03", "three"), 3);
  // Finds the slot an insertion would use without storing anything, so the next line still gets 4.
  // Slot 3 must be filled first, or the new key would simply stay at its home.
  EXPECT_EQ(QLIBCSetLookDict(h, "\x22"), 4);  // 34 % 31 = 3: occupied, then 4 deleted
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "\x22", "reuses"), 4);
  EXPECT_EQ(QLIBCGetLookDict(h, "\x22"), 4);
  // This look-up reports a missing key as -1, whereas QLIBCSetLookDict offers a slot for it.
  EXPECT_EQ(QLIBCGetLookDict(h, "absent"), -1);
  EXPECT_EQ(h->nPair, 4);
  EXPECT_TRUE(hash_consistent(h));
  QLIBCSzHashFree(h);
}

TEST(SzHashGrowth, TheTwentyFifthKeyQuadruplesTheSlotsLess5) {
  SzHash *h = QLIBCSzHashAlloc(4096);
  // Before the 24th key there are 8 free slots, and 4 * 8 = 32 still covers 31, so the table
  // stays. With 24 pairs 7 are free, and 4 * 7 = 28 falls short, so the next new key makes it
  // grow.
  for (int i = 0; i < 24; ++i) ASSERT_GE(QLIBCSzHashSetValue(&h, ("k" + std::to_string(i)).c_str(), "v"), 0);
  EXPECT_EQ(h->nSlot, 31);
  // Replacing a value is an insertion too, but with 24 pairs and no need
  // for pool it only checks: 7 of 31 free is below a quarter.
  SzHash *before = h;
  ASSERT_GE(QLIBCSzHashSetValue(&h, "k24", "v"), 0);
  EXPECT_NE(h, before);
  // 31 * 4 - 5 = 119.
  EXPECT_EQ(h->nSlot, 119);
  EXPECT_EQ(h->nPair, 25);
  // Only the slots ran short; the pool had room and keeps its size.
  EXPECT_EQ(h->nPoolSize, 4096);
  // The slot count is part of the hash, so the move has to place each key anew. Looking all of
  // them up shows that none was lost.
  for (int i = 0; i < 25; ++i) EXPECT_STREQ(QLIBCSzHashGetValue(h, ("k" + std::to_string(i)).c_str()), "v");
  EXPECT_TRUE(hash_consistent(h));
  QLIBCSzHashFree(h);
}

TEST(SzHashGrowth, ValueUpdatesInPlaceOrAtTheEndOfThePool) {
  SzHash *h = QLIBCSzHashAlloc(0);
  ASSERT_GE(QLIBCSzHashSetValue(&h, "name", "medium"), 0);
  int free0 = h->nPoolFree;
  const char *v = QLIBCSzHashGetValue(h, "name");
  // "short" takes 6 bytes and "medium" had 7, so the text is overwritten where it lies and no pool
  // is used.
  ASSERT_GE(QLIBCSzHashSetValue(&h, "name", "short"), 0);
  EXPECT_EQ(h->nPoolFree, free0);
  EXPECT_EQ(QLIBCSzHashGetValue(h, "name"), v);  // same bytes, overwritten
  ASSERT_GE(QLIBCSzHashSetValue(&h, "name", "considerably longer"), 0);
  // 19 characters and the NUL make 20. The key is already in the pool and is not stored a second
  // time.
  EXPECT_EQ(h->nPoolFree, free0 - 20);
  EXPECT_STREQ(QLIBCSzHashGetValue(h, "name"), "considerably longer");
  EXPECT_EQ(h->nPair, 1);
  EXPECT_TRUE(hash_consistent(h));
  QLIBCSzHashFree(h);
}

TEST(SzHashGrowth, APairLargerThanTheFreePoolGrowsItInOneStep) {
  SzHash *h = QLIBCSzHashAlloc(0);
  ASSERT_GE(QLIBCSzHashSetValue(&h, "k1", "v"), 0);  // 5 bytes: 507 free
  std::string big(600, 'b');
  // The key takes 4 bytes and the value 601, together 605, more than the 507 left. The new pool is
  // 15360 + 512 + 605 = 16477 bytes.
  ASSERT_GE(QLIBCSzHashSetValue(&h, "big", big.c_str()), 0);
  // average 512/1, times 30 free slots, plus the old pool, plus the need 605.
  EXPECT_EQ(h->nPoolSize, 512 * 30 + 512 + 605);
  EXPECT_EQ(h->nSlot, 31);
  EXPECT_EQ(h->nPoolFree, h->nPoolSize - 5 - 605);
  // An exact fit grows too: one pool byte always stays free.
  SzHash *t = QLIBCSzHashAlloc(0);
  std::string fill(512 - 3, 'f');  // key "k" + NUL + value + NUL = 512
  ASSERT_GE(QLIBCSzHashSetValue(&t, "k", fill.c_str()), 0);
  // 15872 + 1024 = 16896. All 31 slots are free here, against 30 in the table above.
  EXPECT_EQ(t->nPoolSize, 512 * 31 + 512 + 512);  // no pairs: the average is the need
  EXPECT_STREQ(QLIBCSzHashGetValue(t, "k"), fill.c_str());
  EXPECT_TRUE(hash_consistent(h));
  EXPECT_TRUE(hash_consistent(t));
  QLIBCSzHashFree(h);
  QLIBCSzHashFree(t);
}

TEST(SzHashGrowth, ResizingDropsDeletedSlotsAndDeadTexts) {
  SzHash *h = busy_table();
  Pairs want = pairs_of(h);
  // Counts live and dead texts alike. It is read before the resize, which takes over h; afterwards
  // only r is freed.
  int used = h->nPoolSize - h->nPoolFree;
  SzHash *r = QLIBCQLIBIReSizeHash(h, h->nSlot, h->nPoolSize);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(pairs_of(r), want);
  EXPECT_LT(r->nPoolSize - r->nPoolFree, used);
  // A null key with a value marks a deleted slot. The rebuilt table must have none, since only
  // live pairs are carried over.
  for (int i = 0; i < r->nSlot; ++i) EXPECT_FALSE(r->pair[i].pszKey == nullptr && r->pair[i].pszValue != nullptr) << i;
  EXPECT_TRUE(hash_consistent(r));
  QLIBCSzHashFree(r);
}

TEST(SzHashGrowth, TextsFromTheTableItselfSurviveItsMove) {
  SzHash *h = QLIBCSzHashAlloc(0);
  // With 24 pairs the table is as full as it gets at 31 slots, so the insertion below has to move
  // it.
  for (int i = 0; i < 24; ++i) QLIBCSzHashSetValue(&h, ("k" + std::to_string(i)).c_str(), ("v" + std::to_string(i)).c_str());
  // The next insertion moves the table; key and value both point into it.
  ASSERT_GE(QLIBCSzHashSetValue(&h, h->pair[QLIBCGetLookDict(h, "k3")].pszValue, QLIBCSzHashGetValue(h, "k5")), 0);
  EXPECT_EQ(h->nSlot, 119);
  // The value of "k3" served as the key and the value of "k5" as the value, giving the pair v3 =
  // v5. Releasing the old block before copying these texts would break this.
  EXPECT_STREQ(QLIBCSzHashGetValue(h, "v3"), "v5");
  EXPECT_TRUE(hash_consistent(h));
  QLIBCSzHashFree(h);
}

TEST(SzHashGrowth, SizesBeyond32BitsFailAndKeepTheTable) {
  SzHash *h = QLIBCSzHashAlloc(0);
  ASSERT_GE(QLIBCSzHashSetValue(&h, "keep", "me"), 0);
  SzHash *before = h;
  ctest::HugeText huge;
  ASSERT_NE(huge.c_str(), nullptr);
  clear_err();
  // Adding a new key and, below, lengthening an existing value are refused with the same record,
  // and h must still point to the old table.
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "big", huge.c_str()), -1);
  EXPECT_EQ(recorded(), "0x0200 hash_allocator");
  clear_err();
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "keep", huge.c_str()), -1);
  EXPECT_EQ(recorded(), "0x0200 hash_allocator");
  // A pool whose grown size passes 32 bits (only the header is consulted).
  int realPool = h->nPoolSize, realFree = h->nPoolFree;
  h->nPoolSize = INT_MAX - 64;
  // "new" and "pair" need 4 + 5 = 9 bytes, so 4 free ones force a growth whose computed size
  // exceeds INT_MAX. The real numbers must be put back before the table is used again.
  h->nPoolFree = 4;
  clear_err();
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "new", "pair"), -1);
  EXPECT_EQ(recorded(), "0x0200 hash_allocator");
  h->nPoolSize = realPool;
  h->nPoolFree = realFree;
  EXPECT_EQ(h, before);
  EXPECT_EQ(pairs_of(h), (Pairs{{"keep", "me"}}));
  EXPECT_TRUE(hash_consistent(h));
  clear_err();
  // 134217727 slots of 16 bytes are 2147483632 bytes. The header's 24 and the pool's 1024 push the
  // sum past INT_MAX. A negative count, below, is recorded as a bad parameter instead.
  EXPECT_EQ(QLIBCIHashAllocator(INT_MAX / 16, 1024), nullptr);
  EXPECT_EQ(recorded(), "0x0200 hash_allocator");
  clear_err();
  EXPECT_EQ(QLIBCIHashAllocator(-1, 1024), nullptr);
  EXPECT_EQ(recorded(), "0x0D00 hash_allocator");
  QLIBCSzHashFree(h);
}

TEST(SzHashRemove, RemoveAllLeavesDeletedMarkersAndAFreshPool) {
  SzHash *h = busy_table();
  int slots = h->nSlot, pool = h->nPoolSize;
  // Empties the table within its block: the slot and pool sizes stay, and the whole pool counts as
  // free again.
  QLIBCHashRemoveAll(h);
  EXPECT_EQ(h->nPair, 0);
  EXPECT_EQ(h->nPoolFree, h->nPoolSize);
  EXPECT_EQ(h->nSlot, slots);
  EXPECT_EQ(h->nPoolSize, pool);
  EXPECT_EQ(QLIBCSzHashGetValue(h, "key1"), nullptr);
  EXPECT_EQ(QLIBCSzHashGetLength(h), 0);
  // Most slots may now be markers, so this shows that insertion and look-up still work among them.
  ASSERT_GE(QLIBCSzHashSetValue(&h, "key1", "refilled"), 0);
  EXPECT_STREQ(QLIBCSzHashGetValue(h, "key1"), "refilled");
  EXPECT_TRUE(hash_consistent(h));
  QLIBCHashRemoveAll(nullptr);
  QLIBCSzHashFree(h);
}

TEST(SzHashEnum, KeysInSlotOrderOrOnlyCounted) {
  SzHash *h = busy_table();
  std::vector<std::string> want;
  for (int i = 0; i < h->nSlot; ++i)
    if (h->pair[i].pszKey) want.emplace_back(h->pair[i].pszKey);
  // A null list argument asks for the count only. With a list, the keys are added behind the items
  // it already holds.
  EXPECT_EQ(QLIBCSzHashEnumKey(h, nullptr), h->nPair);
  SzList *l = ctest::make_list({"already"});
  EXPECT_EQ(QLIBCSzHashEnumKey(h, &l), h->nPair);
  want.insert(want.begin(), "already");
  EXPECT_EQ(quon_test::items(l), want);
  SzHash *empty = QLIBCSzHashAlloc(0);
  EXPECT_EQ(QLIBCSzHashEnumKey(empty, &l), 0);
  EXPECT_EQ(QLIBCSzHashEnumKey(nullptr, &l), -1);
  SzList *none = nullptr;
  // The argument is not null but the list it points to is, so this is not the counting mode.
  EXPECT_EQ(QLIBCSzHashEnumKey(h, &none), -1);  // the push fails
  QLIBCSzListFree(l);
  QLIBCSzHashFree(empty);
  QLIBCSzHashFree(h);
}

TEST(SzHashImage, SerialisedFieldsAreDistancesFromTheStart) {
  SzHash *h = QLIBCSzHashAlloc(0);
  ASSERT_EQ(QLIBCSzHashSetValue(&h, "a", "xy"), 4);
  ASSERT_EQ(QLIBCSzHashSetValue(&h, "key2", "z"), 5);
  // Leaves a deleted marker in slot 5, so the image has a slot with a value but no key.
  QLIBCSzHashRemoveKey(h, "key2");
  size_t size = image_size(h);
  ASSERT_EQ(size, 24u + 16 * 31 + 512);
  ASSERT_EQ(QLIBCSzHashSerialize(h), 0);
  // 24 + 496 = 520 is where the pool begins. A slot's key field lies at 24 + 16 * slot and its
  // value field 8 bytes later: 88 and 96 for slot 4.
  const size_t pool = 24 + 16 * 31;
  // The four texts take 2 + 3 + 5 + 2 = 12 bytes, those of the removed pair included, so the next
  // free byte is at 532.
  EXPECT_EQ(field_at(h, 16), pool + 2 + 3 + 5 + 2);  // pPoolNext
  EXPECT_EQ(field_at(h, 24 + 16 * 4), pool);         // "a"
  EXPECT_EQ(field_at(h, 32 + 16 * 4), pool + 2);     // "xy"
  EXPECT_EQ(field_at(h, 24 + 16 * 5), 0u);           // deleted: key 0 ...
  EXPECT_EQ(field_at(h, 32 + 16 * 5), pool + 5 + 5); // ... value kept
  EXPECT_EQ(field_at(h, 24 + 16 * 6), 0u);
  const char *bytes = reinterpret_cast<const char *>(h);
  // The length is given because the NULs between the texts would otherwise end the string at "a".
  EXPECT_EQ(std::string(bytes + pool, 12), std::string("a\0xy\0key2\0z\0", 12));
  EXPECT_EQ(bytes[size - 1], '\0');
  // Turns the distances back into pointers in place, after which the block is an ordinary table
  // again.
  ASSERT_EQ(QLIBCSzHashDeserialize(h), 0);
  EXPECT_STREQ(QLIBCSzHashGetValue(h, "a"), "xy");
  EXPECT_TRUE(hash_consistent(h));
  QLIBCSzHashFree(h);
}

TEST(SzHashImage, ACopyAtAnotherAddressReadsBackEqual) {
  SzHash *h = busy_table();
  Pairs want = pairs_of(h);
  size_t size = image_size(h);
  ASSERT_EQ(QLIBCSzHashSerialize(h), 0);
  // Two copies at different addresses, the original freed first.
  auto *copy = static_cast<SzHash *>(std::malloc(size + 64));
  std::memcpy(copy, h, size);
  // Freed before the copies are read, so a pointer still leading into the old block would reach
  // released memory.
  QLIBCSzHashFree(h);
  auto *shifted = reinterpret_cast<SzHash *>(static_cast<char *>(std::malloc(size + 64)) + 0);
  std::memcpy(shifted, copy, size);
  ASSERT_EQ(QLIBCSzHashDeserialize(copy), 0);
  ASSERT_EQ(QLIBCSzHashDeserialize(shifted), 0);
  for (SzHash *t : {copy, shifted}) {
    EXPECT_EQ(pairs_of(t), want);
    EXPECT_TRUE(hash_consistent(t));
    for (const auto &[k, v] : want) EXPECT_STREQ(QLIBCSzHashGetValue(t, k.c_str()), v.c_str());
    // The copy is a working table: it grows like any other.
    for (int i = 0; i < 200; ++i) ASSERT_GE(QLIBCSzHashSetValue(&t, ("more" + std::to_string(i)).c_str(), "x"), 0);
    EXPECT_STREQ(QLIBCSzHashGetValue(t, "key1"), "value 1");
    // Growth may have replaced the block, and only t follows it; copy and shifted can be stale by
    // now. The copies come from malloc because the library releases them.
    QLIBCSzHashFree(t);
  }
}

TEST(SzHashImage, AnImageWrittenByAnotherProcessReadsBackEqual) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child sends the size as eight bytes, then the image. Nothing here uses gtest assertions; a
  // failure reaches the parent as exit status 1.
  if (child == 0) {
    close(fds[0]);
    SzHash *h = busy_table();
    size_t size = image_size(h);
    QLIBCSzHashSerialize(h);
    uint64_t n = size;
    bool ok = write(fds[1], &n, sizeof n) == sizeof n;
    for (size_t off = 0; ok && off < size;) {
      // write may take fewer bytes than offered, so the loop goes on from off. A result of 0 or -1
      // clears ok and ends it.
      ssize_t w = write(fds[1], reinterpret_cast<char *>(h) + off, size - off);
      ok = w > 0;
      off += ok ? static_cast<size_t>(w) : 0;
    }
    // _exit skips the exit handlers and the buffers inherited from the parent, so the test program
    // does not finish twice.
    _exit(ok ? 0 : 1);
  }
  // While the parent held a write end, its own reads could not see end of file and would hang if
  // the child died early.
  close(fds[1]);
  uint64_t n = 0;
  ASSERT_EQ(read(fds[0], &n, sizeof n), static_cast<ssize_t>(sizeof n));
  // Limits the size to under 1 MiB before it is used for an allocation.
  ASSERT_LT(n, 1u << 20);
  std::vector<char> raw(n + 8);
  // Read at an odd 8-aligned offset so the block surely lies elsewhere.
  auto *img = reinterpret_cast<SzHash *>(raw.data() + 8);
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fds[0], reinterpret_cast<char *>(img) + got, n - got);
    // A 0 means the child closed the pipe too soon, and failing here keeps the loop from running
    // forever.
    ASSERT_GT(r, 0);
    got += static_cast<size_t>(r);
  }
  close(fds[0]);
  int status = 0;
  // Waited for only after the whole image is read, since a child blocked on a full pipe could not
  // exit.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(QLIBCSzHashDeserialize(img), 0);
  // busy_table builds the same contents each time, so a table made here can stand for the child's.
  SzHash *local = busy_table();
  EXPECT_EQ(pairs_of(img), pairs_of(local));
  EXPECT_EQ(QLIBCSzHashEnumKey(img, nullptr), local->nPair);
  EXPECT_TRUE(hash_consistent(img));
  // Only local is freed by the library. img lies inside raw, which owns the memory, so it must not
  // be freed or grown.
  QLIBCSzHashFree(local);
}

TEST(SzHashImage, DamagedImagesAreRefusedUntouched) {
  struct {
    const char *what;
    // Byte offset into the image. In the header, 4 is the free count, 8 the slot count, 12 the
    // pair count and 16 the next free position; slots start at 24 and the pool at 520.
    size_t off;
    uint64_t value;
    // Set for the 8-byte distances. Otherwise an offset below 24 overwrites a 4-byte count, and
    // one from 24 on a single byte.
    bool wide;
  } cases[] = {
      {"key beyond the block", 24 + 16 * 4, 1u << 20, true},
      {"value inside the slots", 32 + 16 * 4, 24, true},
      {"next-free pointer off", 16, 24 + 16 * 31 + 1, true},
      {"pair count", 12, 7, false},
      {"negative slot count", 8, 0xFFFFFFFFu, false},
      {"free count above the pool", 4, 513, false},
      {"unterminated pool", 24 + 16 * 31 + 511, 'x', false},
  };
  for (const auto &c : cases) {
    SzHash *h = QLIBCSzHashAlloc(0);
    ASSERT_EQ(QLIBCSzHashSetValue(&h, "a", "xy"), 4);
    ASSERT_EQ(QLIBCSzHashSerialize(h), 0);
    char *bytes = reinterpret_cast<char *>(h);
    if (c.wide)
      std::memcpy(bytes + c.off, &c.value, 8);
    else if (c.off >= 24)
      bytes[c.off] = static_cast<char>(c.value);
    else {
      uint32_t v = static_cast<uint32_t>(c.value);
      std::memcpy(bytes + c.off, &v, 4);
    }
    // The explicit length takes in all 1032 bytes, NULs included, so a refusal that had already
    // converted some fields would show in the comparison below.
    std::string before(bytes, 24 + 16 * 31 + 512);
    clear_err();
    EXPECT_EQ(QLIBCSzHashDeserialize(h), -1) << c.what;
    EXPECT_EQ(recorded(), "0x4000 hash_deserialize") << c.what;
    EXPECT_EQ(std::string(bytes, before.size()), before) << c.what;
    QLIBCSzHashFree(h);
  }
}

TEST(SzHashBadInput, NullArgumentsAndWhatTheyRecord) {
  SzHash *h = QLIBCSzHashAlloc(0);
  SzHash *none = nullptr;
  clear_err();
  EXPECT_EQ(QLIBCSzHashSetValue(nullptr, "k", "v"), -1);
  EXPECT_EQ(QLIBCSzHashSetValue(&none, "k", "v"), -1);
  EXPECT_EQ(QLIBCSzHashSetValue(&h, nullptr, "v"), -1);
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "k", nullptr), -1);
  EXPECT_EQ(QLIBCSzHashGetValue(nullptr, "k"), nullptr);
  EXPECT_EQ(QLIBCSzHashGetValue(h, nullptr), nullptr);
  EXPECT_EQ(QLIBCSzHashRemoveKey(nullptr, "k"), nullptr);
  EXPECT_EQ(QLIBCSzHashRemoveKey(h, nullptr), nullptr);
  EXPECT_EQ(QLIBCSzHashRemoveKey(h, "absent"), nullptr);
  EXPECT_EQ(QLIBCSzHashGetLength(nullptr), -1);
  // The refusals above report only through their return value. QLIBCSzHashPairNum, next, also
  // records an error for null.
  EXPECT_EQ(QLIBCErrGet(), 0);
  EXPECT_EQ(QLIBCSzHashPairNum(nullptr), -1);
  EXPECT_EQ(recorded(), "0x0D00 hash_pair_num");
  EXPECT_EQ(QLIBCSzHashPairNum(h), 0);
  quon_test::clear_log();
  EXPECT_EQ(QLIBCSzHashSerialize(nullptr), -1);
  EXPECT_EQ(QLIBCSzHashDeserialize(nullptr), -1);
  auto lines = quon_test::log_lines();
  ASSERT_EQ(lines.size(), 2u);
  // Only the unit name at the start and the message are checked, so what stands between them may
  // vary.
  EXPECT_TRUE(lines[0].find("hash_serialize:") == 0 && lines[0].find(" invalid parameter") != std::string::npos) << lines[0];
  EXPECT_TRUE(lines[1].find("hash_deserialize:") == 0) << lines[1];
  EXPECT_EQ(h->nPair, 0);
  QLIBCSzHashFree(h);
}

TEST(SzHashSteps, InsertPairAndCopyNeverWritePastTheBlock) {
  // Calling the allocator directly gives exactly 5 slots and 8 pool bytes, below the minimum that
  // QLIBCSzHashAlloc applies.
  SzHash *small = QLIBCIHashAllocator(5, 8);
  ASSERT_NE(small, nullptr);
  clear_err();
  EXPECT_EQ(QLIBCInsertPair(small, "key", "value", 0), -1);  // 10 bytes > 8
  EXPECT_EQ(recorded(), "0x0100 hash_insert_pair");
  // Valid slots are 0 to 4, so 5 is one past the end and refused although the texts would fit.
  EXPECT_EQ(QLIBCInsertPair(small, "k", "v", 5), -1);
  EXPECT_EQ(QLIBCInsertPair(small, "k", "v", 2), 0);
  // "k" and "v" with their NULs take 4 of the 8 bytes; the refused calls took none.
  EXPECT_EQ(small->nPoolFree, 4);
  SzHash *src = busy_table();
  clear_err();
  // The source has 40 pairs, far more than five slots and four free bytes can hold.
  EXPECT_EQ(QLIBCCopyHash(src, small), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
  // Into a roomy table that already holds one of the keys: the source wins.
  SzHash *dst = QLIBCIHashAllocator(119, 4096);
  ASSERT_GE(QLIBCSzHashSetValue(&dst, "key1", "old"), 0);
  ASSERT_GE(QLIBCSzHashSetValue(&dst, "extra", "kept"), 0);
  ASSERT_EQ(QLIBCCopyHash(src, dst), 0);
  // Starting from the source's pairs makes "key1" expect "value 1", not the "old" stored before
  // the copy.
  Pairs want = pairs_of(src);
  want["extra"] = "kept";
  EXPECT_EQ(pairs_of(dst), want);
  EXPECT_TRUE(hash_consistent(dst));
  for (SzHash *t : {small, src, dst}) QLIBCSzHashFree(t);
}

// A few thousand random operations against std::map, with the block checked
// after every step and a serialise round trip now and then.
TEST(SzHashModel, RandomOperationsMatchAMap) {
  std::mt19937 rng(4242);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Gives 0 to maxLen - 1 letters from a to d. The small alphabet makes keys repeat, and empty
  // keys and values occur too.
  auto text = [&](int maxLen) {
    std::string t;
    for (int i = 0, n = pick(maxLen); i < n; ++i) t += static_cast<char>('a' + pick(4));
    return t;
  };
  SzHash *h = QLIBCSzHashAlloc(0);
  Pairs model;
  int moves = 0;
  for (int step = 0; step < 5000; ++step) {
    // Half the steps set a value, a quarter look one up, a fifth remove one and 4 in 100 go
    // through an image. The last one in 100 clears the table one time in five, about ten times in
    // the run.
    int op = pick(100);
    std::string key = text(pick(10) == 0 ? 12 : 5);
    if (op < 50) {
      std::string value = text(pick(10) == 0 ? 300 : 8);
      SzHash *before = h;
      int s = QLIBCSzHashSetValue(&h, key.c_str(), value.c_str());
      ASSERT_GE(s, 0);
      // The returned slot refers to the table after any move, so it is looked up through the
      // updated h.
      ASSERT_STREQ(h->pair[s].pszKey, key.c_str());
      model[key] = value;
      // Adds 1 when the insertion replaced the block.
      moves += h != before;
    } else if (op < 75) {
      auto it = model.find(key);
      const char *v = QLIBCSzHashGetValue(h, key.c_str());
      if (it == model.end())
        ASSERT_EQ(v, nullptr) << key;
      else
        ASSERT_STREQ(v, it->second.c_str()) << key;
    } else if (op < 95) {
      auto it = model.find(key);
      const char *v = QLIBCSzHashRemoveKey(h, key.c_str());
      if (it == model.end()) {
        ASSERT_EQ(v, nullptr);
      } else {
        ASSERT_STREQ(v, it->second.c_str());
        model.erase(it);
      }
    } else if (op < 99) {
      size_t size = image_size(h);
      ASSERT_EQ(QLIBCSzHashSerialize(h), 0);
      auto *copy = static_cast<SzHash *>(std::malloc(size));
      std::memcpy(copy, h, size);
      QLIBCSzHashFree(h);
      ASSERT_EQ(QLIBCSzHashDeserialize(copy), 0);
      // The run goes on with the restored copy, so later steps also test a table that came from an
      // image.
      h = copy;
    } else if (pick(5) == 0) {
      QLIBCHashRemoveAll(h);
      model.clear();
    }
    ASSERT_TRUE(hash_consistent(h)) << step;
    ASSERT_EQ(h->nPair, static_cast<int>(model.size()));
    // A probe run always ends: never fewer than a quarter free, less the
    // one slot the last insertion took.
    ASSERT_GE(4 * (h->nSlot - h->nPair + 1), h->nSlot) << step;
  }
  EXPECT_EQ(pairs_of(h), model);
  // Makes sure the run really exercised growth and did not pass on a table that stayed small.
  EXPECT_GE(moves, 5);
  QLIBCSzHashFree(h);
}
