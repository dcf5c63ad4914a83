// The string set: adding, removing, probing, growth, conversion to a list, failures.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "quon_test.hpp"

using quon_test::clear_err;
using quon_test::items;
using quon_test::recorded;
using Strings = std::vector<std::string>;

namespace {

// Every key inside the pool and terminated there, the counts and the next
// free pointer balanced, no key in a slot marked unused.
::testing::AssertionResult set_consistent(const SzHashSet *s) {
  // The pool starts right behind the last slot, so its address depends on nSlot: with 31 slots it
  // lies 24 + 16 * 31 = 520 bytes into the block.
  const char *pool = reinterpret_cast<const char *>(&s->slot[s->nSlot]);
  const char *end = pool + s->nPoolSize;
  // Keys are handed out from the front of the pool, so the used bytes (size minus free) must lead
  // exactly to the next free byte.
  if (s->pPoolNext != pool + (s->nPoolSize - s->nPoolFree))
    return ::testing::AssertionFailure() << "pPoolNext does not match nPoolFree";
  int keys = 0;
  for (int i = 0; i < s->nSlot; ++i) {
    const char *k = s->slot[i].pszKey;
    // A null key is either a slot that was never filled or a deleted one that still has fUsed at
    // 1. Both are legal, so fUsed is checked just for slots that hold a key.
    if (k == nullptr) continue;
    if (s->slot[i].fUsed != 1) return ::testing::AssertionFailure() << "slot " << i << " key without fUsed";
    // The search for the terminator is bounded by the bytes left in the pool, so a key that runs
    // off the end is reported instead of being read past the block.
    if (k < pool || k >= end || std::memchr(k, 0, end - k) == nullptr)
      return ::testing::AssertionFailure() << "slot " << i << " outside the pool";
    ++keys;
  }
  if (keys != s->nKey) return ::testing::AssertionFailure() << "nKey " << s->nKey << " keys " << keys;
  return ::testing::AssertionSuccess();
}

// Walks the slots directly instead of asking Contains, so the result does not rest on the probing
// under test. A key stored twice would collapse here; comparing nKey with the expected count
// catches that.
std::set<std::string> keys_of(const SzHashSet *s) {
  std::set<std::string> out;
  for (int i = 0; i < s->nSlot; ++i)
    if (s->slot[i].pszKey) out.insert(s->slot[i].pszKey);
  return out;
}

}  // namespace

TEST(SzHashSetLayout, SharesTheTableHeaderAndHas16ByteSlots) {
  // Checked at compile time: a changed field order or padding stops the build before a test can
  // run.
  static_assert(sizeof(SzHashSet) == 24 && offsetof(SzHashSet, nKey) == 12 &&
                offsetof(SzHashSet, pPoolNext) == 16 && offsetof(SzHashSet, slot) == 24);
  static_assert(sizeof(SzHashSetSlot) == 16 && offsetof(SzHashSetSlot, fUsed) == 8);
  // Requests below 512, negative ones included, get a 512-byte pool; a larger request such as 2048
  // is taken as it is. The slot count is 31 either way.
  struct {
    int ask, pool;
  } cases[] = {{0, 512}, {100, 512}, {-5, 512}, {2048, 2048}};
  for (const auto &c : cases) {
    SzHashSet *s = QLIBCSzHashSetAlloc(c.ask);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nSlot, 31);
    EXPECT_EQ(s->nPoolSize, c.pool);
    EXPECT_EQ(s->nPoolFree, c.pool);
    EXPECT_EQ(s->nKey, 0);
    EXPECT_EQ(s->pPoolNext, reinterpret_cast<char *>(s) + 24 + 16 * 31);
    QLIBCSzHashSetFree(s);
  }
  QLIBCSzHashSetFree(nullptr);
}

TEST(SzHashSetAdd, TwiceIsOnceAndRemovalOfTheAbsentChangesNothing) {
  SzHashSet *s = QLIBCSzHashSetAlloc(0);
  EXPECT_EQ(QLIBCSzHashSetAdd(&s, "k"), 0);
  // "k" and its terminator take two bytes, leaving 510. The second add must leave this figure
  // alone, which shows that the presence check comes before any copy into the pool.
  int freeAfterOne = s->nPoolFree;
  EXPECT_EQ(QLIBCSzHashSetAdd(&s, "k"), 0);
  EXPECT_EQ(QLIBCSzHashSetItemNum(s), 1);
  EXPECT_EQ(s->nPoolFree, freeAfterOne);
  EXPECT_EQ(QLIBCSzHashSetAdd(&s, ""), 0);  // the empty key is a key
  EXPECT_EQ(QLIBCSzHashSetContains(s, ""), 1);
  // Removing an absent key returns 0 just as a real removal does, so the unchanged item count is
  // what tells the two apart.
  EXPECT_EQ(QLIBCSzHashSetRemove(s, "absent"), 0);
  EXPECT_EQ(QLIBCSzHashSetItemNum(s), 2);
  EXPECT_TRUE(set_consistent(s));
  QLIBCSzHashSetFree(s);
}

// "a" and "key2" share home slot 4, so the second one added moves on to slot 5. The test follows
// that pair through removal, a second add and a clear.
TEST(SzHashSetProbe, CollidingKeysAndNoReuseOfTheDeletedHomeSlot) {
  SzHashSet *s = QLIBCSzHashSetAlloc(0);
  ASSERT_EQ(QLIBCSzHashSetAdd(&s, "a"), 0);
  ASSERT_EQ(QLIBCSzHashSetAdd(&s, "key2"), 0);
  EXPECT_EQ(QLIBCSzHashSetLookDict(s, "a"), 4);
  EXPECT_EQ(QLIBCSzHashSetLookDict(s, "key2"), 5);
  ASSERT_EQ(QLIBCSzHashSetRemove(s, "a"), 0);
  // Removal clears the key but leaves fUsed at 1. Without that mark the search for "key2" would
  // stop at slot 4 and miss the key in slot 5.
  EXPECT_EQ(s->slot[4].pszKey, nullptr);
  EXPECT_EQ(s->slot[4].fUsed, 1);
  EXPECT_EQ(QLIBCSzHashSetContains(s, "a"), 0);
  EXPECT_EQ(QLIBCSzHashSetContains(s, "key2"), 1);  // the deleted slot is passed
  ASSERT_EQ(QLIBCSzHashSetAdd(&s, "a"), 0);
  EXPECT_EQ(QLIBCSzHashSetLookDict(s, "a"), 6);  // first free slot after the home slot
  EXPECT_EQ(s->slot[4].pszKey, nullptr);
  // A clear removes the deleted markers too: the next key takes its home slot.
  QLIBCSzHashSetRemoveAll(s);
  EXPECT_EQ(QLIBCSzHashSetItemNum(s), 0);
  // A clear gives the whole pool back, including the bytes of keys that were removed one by one
  // before it.
  EXPECT_EQ(s->nPoolFree, s->nPoolSize);
  for (int i = 0; i < s->nSlot; ++i) EXPECT_EQ(s->slot[i].fUsed, 0) << i;
  ASSERT_EQ(QLIBCSzHashSetAdd(&s, "key2"), 0);
  // Earlier "key2" was pushed to slot 5 by "a"; on the cleared table it lands in slot 4.
  EXPECT_EQ(s->slot[4].pszKey != nullptr && std::strcmp(s->slot[4].pszKey, "key2") == 0, true);
  EXPECT_TRUE(set_consistent(s));
  QLIBCSzHashSetFree(s);
}

// The load check runs before the look-up. With 24 keys in 31 slots, even adding the present "k3"
// moves the set to 119 slots, although the count stays at 24.
TEST(SzHashSetGrowth, TheTwentyFifthAddGrowsEvenWhenTheKeyIsPresent) {
  for (bool present : {false, true}) {
    SzHashSet *s = QLIBCSzHashSetAlloc(0);
    // The temporary string is gone when the statement ends, so the set has to own a copy of the
    // key. set_consistent later confirms that the keys lie in the pool.
    for (int i = 0; i < 24; ++i) ASSERT_EQ(QLIBCSzHashSetAdd(&s, ("k" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(s->nSlot, 31);
    // Kept for comparison only. After an add that grows the set, this address must not be
    // dereferenced, which is why Add takes the address of the caller's pointer.
    SzHashSet *before = s;
    ASSERT_EQ(QLIBCSzHashSetAdd(&s, present ? "k3" : "k24"), 0);
    EXPECT_NE(s, before);
    EXPECT_EQ(s->nSlot, 119);
    EXPECT_EQ(s->nKey, present ? 24 : 25);
    EXPECT_TRUE(set_consistent(s));
    QLIBCSzHashSetFree(s);
  }
}

// "short" uses 6 of 512 bytes, so the 2001 bytes for the long key do not fit in the 506 left. Only
// the pool is enlarged, to 2001 + 186 = 2187 bytes; the slot count stays the same.
TEST(SzHashSetGrowth, ThePoolGrowsForALongKeyAndKeepsEveryKey) {
  SzHashSet *s = QLIBCSzHashSetAlloc(0);
  ASSERT_EQ(QLIBCSzHashSetAdd(&s, "short"), 0);
  std::string big(2000, 'x');
  ASSERT_EQ(QLIBCSzHashSetAdd(&s, big.c_str()), 0);
  EXPECT_EQ(s->nSlot, 31);
  // average 6 bytes x 31 slots + the need, as the pool is sized
  EXPECT_EQ(s->nPoolSize, 2001 + 6 * 31);
  EXPECT_EQ(keys_of(s), (std::set<std::string>{"short", big}));
  EXPECT_TRUE(set_consistent(s));
  QLIBCSzHashSetFree(s);
}

TEST(SzHashSetGrowth, ATruncatedAverageStillLeavesRoomForEveryKey) {
  // 23 keys of 2.9 bytes on average fill a 70-byte pool to 3 free bytes; the
  // average truncates to 2, so average x slots + need (72) would not even
  // hold the live keys and the new one (77).
  SzHashSet *s = QLIBCSzHashSetAllocator(31, 70);
  std::set<std::string> want;
  // Gives 21 distinct two-letter keys from "aa" to "ea", 3 bytes each with the terminator. With
  // "x" and "y" at 2 bytes each they use 63 + 4 = 67 of the 70 bytes.
  for (int i = 0; i < 21; ++i) want.insert(std::string{char('a' + i / 5), char('a' + i % 5)});
  want.insert("x");
  want.insert("y");
  for (const auto &k : want) ASSERT_EQ(QLIBCSzHashSetAdd(&s, k.c_str()), 0);
  ASSERT_EQ(s->nPoolFree, 3);
  // This is the 24th key, still within what 31 slots take without growing, so the pool's lack of
  // room is the sole reason for the move.
  ASSERT_EQ(QLIBCSzHashSetAdd(&s, "ninechars"), 0);
  want.insert("ninechars");
  EXPECT_EQ(s->nSlot, 31);
  EXPECT_EQ(s->nPoolSize, 67 + 10 + 1);
  EXPECT_EQ(keys_of(s), want);
  EXPECT_TRUE(set_consistent(s));
  QLIBCSzHashSetFree(s);
}

TEST(SzHashSetGrowth, AKeyBeyond2GiBFailsAndKeepsTheSet) {
  ctest::HugeText huge;
  ASSERT_NE(huge.c_str(), nullptr);
  SzHashSet *s = QLIBCSzHashSetAlloc(0);
  ASSERT_EQ(QLIBCSzHashSetAdd(&s, "kept"), 0);
  // A failed add must leave the caller's pointer on the old block with its keys intact; the checks
  // below compare against this address.
  SzHashSet *before = s;
  clear_err();
  EXPECT_EQ(QLIBCSzHashSetAdd(&s, huge.c_str()), -1);
  EXPECT_EQ(recorded(), "0x0200 hashset_allocator");
  EXPECT_EQ(s, before);
  EXPECT_EQ(QLIBCSzHashSetContains(s, "kept"), 1);
  // Slot counts beyond 32 bits are refused the same way.
  SzHashSet *wide = QLIBCSzHashSetAllocator(5, 0);
  ASSERT_NE(wide, nullptr);
  wide->nSlot = 600000000;  // as if grown: the next growth would pass INT_MAX
  // One key short of the slot count, so the load check demands growth. The block really has far
  // fewer slots than it claims, so the add must be refused before any slot is probed by the false
  // count.
  wide->nKey = 599999999;
  clear_err();
  SzHashSet *w = wide;
  EXPECT_EQ(QLIBCSzHashSetAdd(&w, "x"), -1);
  EXPECT_EQ(recorded(), "0x0200 hashset_allocator");
  EXPECT_EQ(w, wide);
  QLIBCSzHashSetFree(wide);
  QLIBCSzHashSetFree(s);
}

TEST(SzHashSetToList, PushesKeysInSlotOrder) {
  SzHashSet *s = QLIBCSzHashSetAlloc(0);
  SzList *l = QLIBCSzListAlloc(0);
  EXPECT_EQ(QLIBCSzHashSetToList(s, &l), 0);
  EXPECT_EQ(l->nItem, 0);
  // The insertion order differs from the slot order on purpose, so a list in insertion order would
  // fail the check below.
  for (const char *k : {"key2", "a", "abc", "abcd"}) QLIBCSzHashSetAdd(&s, k);
  ASSERT_EQ(QLIBCSzListPush(&l, "before"), 0);
  EXPECT_EQ(QLIBCSzHashSetToList(s, &l), 0);
  // Home slots: key2 4, a 4 -> 5, abcd 13, abc 25.
  EXPECT_EQ(items(l), (Strings{"before", "key2", "a", "abcd", "abc"}));
  QLIBCSzListFree(l);
  QLIBCSzHashSetFree(s);
}

TEST(SzHashSetBadInput, NullArgumentsAndTheirUnits) {
  SzHashSet *s = QLIBCSzHashSetAlloc(0), *none = nullptr;
  SzList *l = QLIBCSzListAlloc(0), *noList = nullptr;
  struct {
    // The lambdas capture by reference, so the calls see the variables of this test, among them
    // the null set and the null list.
    std::function<int()> call;
    const char *rec;
  } cases[] = {
      {[&] { return QLIBCSzHashSetAdd(nullptr, "k"); }, "0x0D00 hashset_add"},
      {[&] { return QLIBCSzHashSetAdd(&none, "k"); }, "0x0D00 hashset_add"},
      {[&] { return QLIBCSzHashSetAdd(&s, nullptr); }, "0x0D00 hashset_add"},
      {[&] { return QLIBCSzHashSetRemove(nullptr, "k"); }, "0x0D00 hashset_remove"},
      {[&] { return QLIBCSzHashSetRemove(s, nullptr); }, "0x0D00 hashset_remove"},
      {[&] { return QLIBCSzHashSetItemNum(nullptr); }, "0x0D00 hashset_item_num"},
      {[&] { return QLIBCSzHashSetToList(nullptr, &l); }, "0x0D00 hashset_to_list"},
      {[&] { return QLIBCSzHashSetToList(s, nullptr); }, "0x0D00 hashset_to_list"},
      {[&] { return QLIBCSzHashSetToList(s, &noList); }, "0x0D00 hashset_to_list"},
  };
  for (const auto &c : cases) {
    // Cleared before each call, so a code left by the previous case cannot pass for this one's.
    clear_err();
    EXPECT_EQ(c.call(), -1) << c.rec;
    EXPECT_EQ(recorded(), c.rec);
  }
  clear_err();
  EXPECT_EQ(QLIBCSzHashSetContains(nullptr, "k"), 0);
  EXPECT_EQ(QLIBCSzHashSetContains(s, nullptr), 0);
  EXPECT_EQ(QLIBCSzHashSetLookDict(s, nullptr), -1);
  EXPECT_EQ(recorded(), "0x0000 -");  // contains and look-up record nothing
  QLIBCSzHashSetRemoveAll(nullptr);
  EXPECT_EQ(s->nKey, 0);
  QLIBCSzListFree(l);
  QLIBCSzHashSetFree(s);
}

TEST(SzHashSetModel, RandomOperationsMatchAStdSet) {
  // The fixed seed repeats the same sequence in each run, so a reported step number can be
  // reproduced.
  std::mt19937 rng(4242);
  SzHashSet *s = QLIBCSzHashSetAlloc(0);
  std::set<std::string> model;
  std::vector<int> slotCounts{s->nSlot};
  for (int step = 0; step < 6000; ++step) {
    std::string k = "k" + std::to_string(rng() % 900);
    if (rng() % 13 == 0) k += std::string(rng() % 300, 'p');  // long keys grow the pool
    // Half of the draws add, two in ten remove, one in ten may clear the set and two in ten probe.
    // Adds outnumber removals, so the set keeps growing between clears.
    switch (rng() % 10) {
      case 0: case 1: case 2: case 3: case 4: {
        SzHashSet *before = s;
        ASSERT_EQ(QLIBCSzHashSetAdd(&s, k.c_str()), 0);
        model.insert(k);
        // A changed address means that the keys were moved to a new block, so the full walk over
        // the slots is done here and not at each step.
        if (s != before) {
          // An entry is added for every move, also when just the pool grew and the slot count is
          // the same as before. Three entries therefore mean at least two moves.
          slotCounts.push_back(s->nSlot);
          ASSERT_TRUE(set_consistent(s)) << step;
          ASSERT_EQ(keys_of(s), model) << step;
        }
        break;
      }
      case 5: case 6:
        ASSERT_EQ(QLIBCSzHashSetRemove(s, k.c_str()), 0);
        model.erase(k);
        break;
      case 7:
        if (rng() % 50 == 0) {
          QLIBCSzHashSetRemoveAll(s);
          model.clear();
        }
        break;
      default:
        ASSERT_EQ(QLIBCSzHashSetContains(s, k.c_str()), model.count(k) ? 1 : 0) << step << " " << k;
    }
    ASSERT_EQ(QLIBCSzHashSetItemNum(s), static_cast<int>(model.size()));
  }
  EXPECT_TRUE(set_consistent(s));
  EXPECT_EQ(keys_of(s), model);
  EXPECT_GE(slotCounts.size(), 3u);  // grown several times along the way
  SzList *l = QLIBCSzListAlloc(0);
  ASSERT_EQ(QLIBCSzHashSetToList(s, &l), 0);
  auto listed = items(l);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), model);
  // The comparison through std::set hides duplicates; the equal length rules them out.
  EXPECT_EQ(listed.size(), model.size());
  QLIBCSzListFree(l);
  QLIBCSzHashSetFree(s);
}
