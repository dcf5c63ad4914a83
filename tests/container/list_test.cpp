// The string list: block layout, growth, insertion, removal, search and sorting in each mode.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "quon_test.hpp"

using quon_test::clear_err;
using quon_test::items;
using ctest::list_consistent;
using ctest::make_list;
using quon_test::recorded;
using Strings = std::vector<std::string>;

// A fresh block has 32 bytes set aside for its header and the rest free. Texts are placed from the
// block's end downwards, so EndofFree starts at the very end while the slots grow up from the
// front.
TEST(SzListAlloc, SizeIsRaisedTo512AndTheHeaderDescribesAnEmptyPool) {
  // Requests below 512 are raised to it, even INT_MIN; larger ones are kept.
  struct {
    int ask, want;
  } cases[] = {{0, 512}, {100, 512}, {-1, 512}, {INT_MIN, 512}, {512, 512}, {4096, 4096}};
  for (const auto &c : cases) {
    SzList *l = QLIBCSzListAlloc(c.ask);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->nSize, c.want) << c.ask;
    EXPECT_EQ(l->nItem, 0);
    EXPECT_EQ(l->nFree, c.want - 32);
    EXPECT_EQ(l->fMode, 0);
    EXPECT_EQ(l->EndofFree, reinterpret_cast<char *>(l) + c.want);
    EXPECT_TRUE(list_consistent(l));
    QLIBCSzListFree(l);
  }
  QLIBCSzListFree(nullptr);
}

TEST(SzListGrowth, PushingDoublesTheBlockAndKeepsEveryItemInOrder) {
  SzList *l = QLIBCSzListAlloc(0);
  Strings want;
  // Starts with the first size, so entry i should be 512 shifted left by i after i doublings.
  std::vector<int> sizes{l->nSize};
  for (int i = 0; i < 2000; ++i) {
    std::string t = "item-" + std::to_string(i);
    SzList *before = l;
    ASSERT_EQ(QLIBCSzListPush(&l, t.c_str()), i);
    want.push_back(t);
    // A move without a change of size would add the same size again and fail the doubling check at
    // the end, so both conditions are recorded.
    if (l != before || l->nSize != sizes.back()) {
      sizes.push_back(l->nSize);
      // Pointers into the new block are re-checked after every move.
      ASSERT_TRUE(list_consistent(l));
      ASSERT_EQ(items(l), want);
    }
  }
  EXPECT_EQ(items(l), want);
  // Six entries mean at least five doublings, from 512 to 16384 bytes.
  ASSERT_GE(sizes.size(), 6u);
  for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], 512 << i);
  QLIBCSzListFree(l);
}

// Blocks far beyond the sizes the allocator serves from its heap (which it
// moves by remapping pages): after every growth the items are the same and
// the pool holds the live texts only, whether the list was filled by
// pushes alone, had texts replaced by longer ones (dead bytes) or has gaps.
TEST(SzListGrowth, LargeListsKeepTheirItemsAndDropDeadTextsAtEveryGrowth) {
  // Pushes alone leave the pool without dead bytes, replacing texts leaves old copies behind, and
  // gaps add slots that own no text. Each variant puts other demands on how growth copies the
  // pool.
  enum Edit { kPushOnly, kReplaceSome, kGaps };
  for (Edit edit : {kPushOnly, kReplaceSome, kGaps}) {
    SzList *l = QLIBCSzListAlloc(0);
    Strings want;
    // After an operation that grew the list: the pool is the live texts plus
    // `dead`, what the operation itself left behind after growing.
    auto check_growth = [&](int sizeBefore, long dead) {
      // Nothing is checked while the size stays the same, as dead bytes may pile up between two
      // growths.
      if (l->nSize == sizeBefore) return;
      ASSERT_TRUE(list_consistent(l)) << l->nSize;
      ASSERT_EQ(items(l), want) << l->nSize;
      // Counts each text with its terminator. Slots that point at the shared marker own no pool
      // bytes and are skipped.
      long live = 0;
      for (int k = 0; k < l->nItem; ++k)
        if (l->pszItem[k] != l->pszEmpty) live += static_cast<long>(std::strlen(l->pszItem[k])) + 1;
      // The pool reaches from EndofFree to the block's end, so this difference is the number of
      // bytes it holds.
      EXPECT_EQ(reinterpret_cast<char *>(l) + l->nSize - l->EndofFree, live + dead) << l->nSize;
    };
    while (want.size() < 60000) {
      const int i = static_cast<int>(want.size());
      // The product stays below 500 million for indexes under 60000 and so fits an int. As 7919
      // shares no factor with 100000, the texts are all distinct, with one to five digits.
      std::string t = "share_" + std::to_string(i * 7919 % 100000);
      int size = l->nSize;
      // Inserting one position past the end leaves slot i empty, so the model takes "" first and
      // then the text.
      if (edit == kGaps && i % 1000 == 999) {
        ASSERT_EQ(QLIBCSzListInsert(&l, i + 1, t.c_str()), i + 1);
        want.push_back("");
      } else {
        ASSERT_EQ(QLIBCSzListPush(&l, t.c_str()), i);
      }
      want.push_back(t);
      check_growth(size, 0);
      if (edit == kReplaceSome && i % 3 == 0) {
        // The old text still counts as live when Set grows the block, so it is copied along. It
        // dies once the longer text is stored, which is why its size is passed as dead bytes.
        const long old = static_cast<long>(want[i / 2].size()) + 1;
        want[i / 2] += "+longer";
        size = l->nSize;
        ASSERT_EQ(QLIBCSzListSet(&l, i / 2, want[i / 2].c_str()), i / 2);
        check_growth(size, old);
      }
    }
    // At least 2 MiB, so the larger block sizes were really reached.
    EXPECT_GE(l->nSize, 1 << 21);
    QLIBCSzListFree(l);
  }
}

// The text needs 5001 bytes and a slot. With the other items that makes 32 + 24 + 4 + 5001 = 5061,
// so 512 must double four times, to 8192, before the text is stored.
TEST(SzListGrowth, ALongTextGrowsSeveralTimesInOneInsertion) {
  SzList *l = make_list({"x", "y"});
  std::string big(5000, 'b');
  ASSERT_EQ(QLIBCSzListPush(&l, big.c_str()), 2);
  EXPECT_EQ(l->nSize, 8192);
  EXPECT_EQ(items(l), (Strings{"x", "y", big}));
  EXPECT_TRUE(list_consistent(l));
  QLIBCSzListFree(l);
}

TEST(SzListGrowth, GrowthDropsDeadTextsAndRepacksInSlotOrder) {
  SzList *l = make_list({"one", "two", "three"});
  // Removal drops the slot but leaves the bytes of "two" in the pool; growth is what reclaims
  // them.
  QLIBCSzListRemove(l, 1);
  ASSERT_EQ(QLIBCSzListSet(&l, 0, "longer one"), 0);  // old "one" is dead now
  // 32 for the header, 16 for two slots and 4 + 4 + 6 + 11 for the texts, two of them dead: 73
  // bytes. After growth it is 65.
  int usedBefore = l->nSize - l->nFree;
  // On success the old block is given up, so l must not be used or freed after this; g takes its
  // place.
  SzList *g = QLIBCISzListExpand(l);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(items(g), (Strings{"longer one", "three"}));
  EXPECT_EQ(g->nSize - g->nFree, 32 + 16 + 11 + 6);
  EXPECT_LT(g->nSize - g->nFree, usedBefore);
  // Item 0 ends on the block's last byte but one (the last is the marker's).
  EXPECT_EQ(g->pszItem[0] + 11, reinterpret_cast<char *>(g) + g->nSize);
  EXPECT_TRUE(list_consistent(g));
  QLIBCSzListFree(g);
}

TEST(SzListGrowth, EmptySlotsFollowTheMarkerIntoTheNewBlock) {
  // A pool filled only by pushes moves as one piece; the gaps must then name
  // the new block's marker, not the old one's.
  SzList *l = QLIBCSzListAlloc(0);
  ASSERT_EQ(QLIBCSzListPush(&l, "a"), 0);
  // Position 3 in a list of one item leaves slots 1 and 2 as padding.
  ASSERT_EQ(QLIBCSzListInsert(&l, 3, "b"), 3);
  Strings want{"a", "", "", "b"};
  for (int i = 0; i < 100; ++i) {
    want.push_back("item-" + std::to_string(i));
    ASSERT_GE(QLIBCSzListPush(&l, want.back().c_str()), 0);
  }
  EXPECT_GT(l->nSize, 512);
  EXPECT_EQ(items(l), want);
  // Padding is recognised by comparing pointers. A slot still pointing at the old block's marker
  // would be taken for a text.
  EXPECT_EQ(l->pszItem[1], l->pszEmpty);
  EXPECT_EQ(l->pszItem[2], l->pszEmpty);
  EXPECT_TRUE(list_consistent(l));
  QLIBCSzListClean(l);
  // 104 slots less the two gaps; Clean would have kept them if it did not recognise the marker.
  EXPECT_EQ(l->nItem, 102);
  QLIBCSzListFree(l);
}

TEST(SzListGrowth, ADoubledSizeBeyond32BitsFailsAndLeavesTheListAlone) {
  // Only the header is read before the size check fails.
  SzList *fake = QLIBCSzListAlloc(0);
  int real = fake->nSize;
  // Doubled, this is 0xA0000000, which is more than an int can hold.
  fake->nSize = 0x50000000;
  clear_err();
  EXPECT_EQ(QLIBCISzListExpand(fake), nullptr);
  EXPECT_EQ(recorded(), "0x0200 list_expand");
  // The true size has to be back before the consistency check, which relies on it to find the
  // block's end.
  fake->nSize = real;
  EXPECT_TRUE(list_consistent(fake));
  QLIBCSzListFree(fake);
}

// Padding costs a slot but no text bytes: six slots and the 5 bytes of "five" leave 512 - 32 - 48
// - 5 = 427 free.
TEST(SzListInsert, BeyondTheEndPadsWithEmptySlots) {
  SzList *l = QLIBCSzListAlloc(0);
  ASSERT_EQ(QLIBCSzListInsert(&l, 5, "five"), 5);
  EXPECT_EQ(l->nItem, 6);
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(QLIBCSzListGet(l, i), "");
    EXPECT_EQ(l->pszItem[i], l->pszEmpty);
  }
  // Find passes over padding even though it reads as "", so an empty text is not found here.
  EXPECT_EQ(QLIBCSzListFind(l, ""), -1);
  EXPECT_EQ(QLIBCSzListFind(l, "five"), 5);
  EXPECT_EQ(l->nFree, 512 - 32 - 6 * 8 - 5);
  QLIBCSzListClean(l);
  EXPECT_EQ(items(l), Strings{"five"});
  EXPECT_TRUE(list_consistent(l));
  QLIBCSzListFree(l);
}

TEST(SzListInsert, AnEmptyTextIsAnItemNotAnEmptySlot) {
  SzList *l = QLIBCSzListAlloc(0);
  ASSERT_EQ(QLIBCSzListPush(&l, ""), 0);
  // The stored empty text has a terminator of its own in the pool, and this separate address is
  // what makes it an item.
  EXPECT_NE(l->pszItem[0], l->pszEmpty);
  EXPECT_EQ(QLIBCSzListFind(l, ""), 0);
  QLIBCSzListClean(l);
  EXPECT_EQ(l->nItem, 1);
  EXPECT_TRUE(list_consistent(l));
  // It stays an item through growth, which copies it first into a fresh block.
  SzList *g = QLIBCISzListExpand(l);
  ASSERT_NE(g, nullptr);
  EXPECT_NE(g->pszItem[0], g->pszEmpty);
  EXPECT_EQ(QLIBCSzListFind(g, ""), 0);
  EXPECT_TRUE(list_consistent(g));
  // Setting an empty slot to the empty text makes it an item as well.
  ASSERT_EQ(QLIBCSzListInsert(&g, 3, "x"), 3);
  // Slots 1 and 2 are padding at this point. Setting slot 1 gives it its own text, so the Clean
  // below removes slot 2 alone.
  ASSERT_EQ(QLIBCSzListSet(&g, 1, ""), 1);
  QLIBCSzListClean(g);
  EXPECT_EQ(items(g), (Strings{"", "", "x"}));
  EXPECT_TRUE(list_consistent(g));
  QLIBCSzListFree(g);
}

TEST(SzListInsert, PositionsInUnsortedLists) {
  SzList *l = make_list({"b"});
  // Unshift inserts at 0 and Push at the end; both return the position that the text received.
  EXPECT_EQ(QLIBCSzListUnshift(&l, "a"), 0);
  EXPECT_EQ(QLIBCSzListPush(&l, "d"), 2);
  EXPECT_EQ(QLIBCSzListInsert(&l, 2, "c"), 2);
  EXPECT_EQ(items(l), (Strings{"a", "b", "c", "d"}));
  EXPECT_EQ(l->nFree, 512 - 32 - 4 * 8 - 4 * 2);
  QLIBCSzListFree(l);
}

TEST(SzListInsert, SortedListsIgnoreTheIndex) {
  SzList *l = QLIBCSzListAlloc(0);
  // Sorting an empty list just sets its mode, so the insertions that follow keep byte order.
  QLIBCSzListSortItems(l, SZLIST_SORT_STRCMP);
  EXPECT_EQ(QLIBCSzListInsert(&l, 0, "b"), 0);
  EXPECT_EQ(QLIBCSzListPush(&l, "a"), 0);
  // Unshift asks for the front, but "c" belongs behind "a" and "b", so 2 is returned. Callers must
  // use the returned position and not the one they asked for.
  EXPECT_EQ(QLIBCSzListUnshift(&l, "c"), 2);
  EXPECT_EQ(QLIBCSzListInsert(&l, 99, "bb"), 2);
  EXPECT_EQ(items(l), (Strings{"a", "b", "bb", "c"}));
  EXPECT_EQ(l->nItem, 4);  // no padding for the far index
  QLIBCSzListFree(l);
}

TEST(SzListInsert, ATextFromTheSameListSurvivesGrowth) {
  SzList *l = QLIBCSzListAlloc(0);
  // With its terminator this takes 301 bytes and leaves 512 - 32 - 8 - 301 = 171 free, too few for
  // a second copy.
  std::string first(300, 'f');
  ASSERT_EQ(QLIBCSzListPush(&l, first.c_str()), 0);
  // The second copy does not fit: growth frees the block the source lives in.
  ASSERT_EQ(QLIBCSzListPush(&l, l->pszItem[0]), 1);
  ASSERT_EQ(QLIBCSzListSet(&l, 0, (std::string(400, 'g')).c_str()), 0);
  // The source is a text of the list being changed. At 400 characters it is longer than the 300 in
  // slot 1, so it goes to fresh space and must still be read correctly.
  ASSERT_EQ(QLIBCSzListSet(&l, 1, l->pszItem[0]), 1);
  EXPECT_EQ(items(l), (Strings{std::string(400, 'g'), std::string(400, 'g')}));
  EXPECT_TRUE(list_consistent(l));
  QLIBCSzListFree(l);
}

TEST(SzListInsert, SizesBeyondWhatABlockCanHoldFailWithoutGrowing) {
  SzList *l = make_list({"keep"});
  // Oversized requests must be refused before any growth, so the address has to stay the same
  // through the whole test.
  SzList *before = l;
  clear_err();
  EXPECT_EQ(QLIBCSzListInsert(&l, INT_MAX, "x"), -1);
  EXPECT_EQ(recorded(), "0x0200 list_insert");
  // This index needs INT_MAX / 8 + 1 slots of 8 bytes, which is 2^31 bytes and already too much
  // before the header is added.
  EXPECT_EQ(QLIBCSzListInsert(&l, INT_MAX / 8, "x"), -1);
  EXPECT_EQ(l, before);
  EXPECT_EQ(items(l), Strings{"keep"});
  ctest::HugeText huge;
  ASSERT_NE(huge.c_str(), nullptr);
  clear_err();
  EXPECT_EQ(QLIBCSzListPush(&l, huge.c_str()), -1);
  EXPECT_EQ(recorded(), "0x0200 list_insert");
  EXPECT_EQ(QLIBCSzListSet(&l, 0, huge.c_str()), -1);
  // The same kind of failure is recorded under list_set here, so Set reports in its own name,
  // whereas Push reports as list_insert.
  EXPECT_EQ(recorded(), "0x0200 list_set");
  EXPECT_EQ(l, before);
  EXPECT_EQ(items(l), Strings{"keep"});
  EXPECT_TRUE(list_consistent(l));
  QLIBCSzListFree(l);
}

// A text that is not longer overwrites the old bytes and leaves nFree alone. A longer one takes
// new space, 12 bytes for "much longer", and the old bytes are not given back until a growth.
TEST(SzListSet, InPlaceWhenNotLongerFreshSpaceOtherwise) {
  SzList *l = make_list({"middle", "x"});
  int free0 = l->nFree;
  char *slot = l->pszItem[0];
  EXPECT_EQ(QLIBCSzListSet(&l, 0, "mid"), 0);
  EXPECT_EQ(l->pszItem[0], slot);
  EXPECT_EQ(l->nFree, free0);
  EXPECT_EQ(QLIBCSzListSet(&l, 0, "much longer"), 0);
  EXPECT_EQ(l->nFree, free0 - 12);
  EXPECT_EQ(items(l), (Strings{"much longer", "x"}));
  EXPECT_TRUE(list_consistent(l));
  QLIBCSzListFree(l);
}

TEST(SzListSet, SortedListReturnsTheNewPosition) {
  SzList *l = make_list({"e", "a", "c"});
  QLIBCSzListSortItems(l, SZLIST_SORT_STRCMP);
  // The sorted list is a, c, e. Replacing "a" by "z" takes the item out and files it at its
  // ordered place, 2, so the indexes of the items between shift down.
  EXPECT_EQ(QLIBCSzListSet(&l, 0, "z"), 2);
  EXPECT_EQ(items(l), (Strings{"c", "e", "z"}));
  EXPECT_EQ(QLIBCSzListSet(&l, 2, "d"), 1);
  EXPECT_EQ(items(l), (Strings{"c", "d", "e"}));
  QLIBCSzListFree(l);
}

// Removal closes the gap in the slot array and leaves the pool alone, so the returned pointer
// stays good across further removals. It points into the block, so it must not be used once the
// block is moved or freed.
TEST(SzListRemove, ReturnsTheTextWhichStaysReadable) {
  SzList *l = make_list({"a", "b", "c", "d"});
  int free0 = l->nFree;
  const char *t = QLIBCSzListRemove(l, 1);
  EXPECT_STREQ(t, "b");
  // Just the 8 bytes of the slot come back, not the two bytes of the text.
  EXPECT_EQ(l->nFree, free0 + 8);
  EXPECT_STREQ(QLIBCSzListShift(l), "a");
  EXPECT_STREQ(QLIBCSzListPop(l), "d");
  EXPECT_STREQ(t, "b");
  EXPECT_EQ(items(l), Strings{"c"});
  EXPECT_TRUE(list_consistent(l));
  QLIBCSzListFree(l);
}

TEST(SzListRemove, RemoveAllKeepsModeAndRestoresTheFreshFreeSpace) {
  SzList *l = make_list({"a", "b"}, SZLIST_SORT_STRCMP);
  // 701 bytes do not fit into 512, so the list grows first; RemoveAll must then keep the larger
  // block instead of shrinking it.
  ASSERT_EQ(QLIBCSzListPush(&l, std::string(700, 'z').c_str()), 2);
  int size = l->nSize;
  QLIBCSzListRemoveAll(l);
  EXPECT_EQ(l->nItem, 0);
  EXPECT_EQ(l->nSize, size);
  // The text bytes are free again too, which removing the items one by one would not achieve.
  EXPECT_EQ(l->nFree, size - 32);
  EXPECT_EQ(l->fMode, SZLIST_SORT_STRCMP);
  EXPECT_TRUE(list_consistent(l));
  QLIBCSzListRemoveAll(nullptr);
  QLIBCSzListFree(l);
}

// A miss returns minus the insertion position, minus one: "b" belongs at 1 and gives -2, "f"
// belongs at 3 and gives -4. The offset keeps a miss at position 0 (-1) apart from a hit at 0.
TEST(SzListSearch, BisectionResults) {
  SzList *l = make_list({"a", "c", "e"}, SZLIST_SORT_STRCMP);
  struct {
    const char *text;
    // The bounds are inclusive, with high passed before low. Searching for "e" in slots 0 to 1
    // misses and gives -3; a high of -1 is an empty range and gives -1.
    int high, low, want;
  } cases[] = {
      {"a", 2, 0, 0}, {"c", 2, 0, 1}, {"e", 2, 0, 2}, {"0", 2, 0, -1},
      {"b", 2, 0, -2}, {"d", 2, 0, -3}, {"f", 2, 0, -4}, {"a", -1, 0, -1},
      {"e", 1, 0, -3}, {"a", 2, 1, -2}, {"e", 99, -5, 2},  // bounds clamped to the slots
  };
  for (const auto &c : cases)
    EXPECT_EQ(QLIBCSzListFindIndex(l, c.high, c.low, c.text, 0), c.want) << c.text;
  QLIBCSzListFree(l);
}

// An unsorted list is scanned from the front and yields the first match. A sorted list can be
// searched only by the comparison it is ordered by, so Find refuses caseless order and CaseFind
// refuses byte order.
TEST(SzListSearch, FindByModeAndTheModesEachRefuses) {
  SzList *unsorted = make_list({"b", "a", "b", "B"});
  EXPECT_EQ(QLIBCSzListFind(unsorted, "b"), 0);
  EXPECT_EQ(QLIBCSzListFind(unsorted, "B"), 3);
  EXPECT_EQ(QLIBCSzListFind(unsorted, "c"), -1);
  EXPECT_EQ(QLIBCSzListCaseFind(unsorted, "A"), 1);
  SzList *byBytes = make_list({"a", "b"}, SZLIST_SORT_STRCMP);
  SzList *caseless = make_list({"a", "B"}, SZLIST_SORT_CASELESS);
  EXPECT_EQ(QLIBCSzListCaseFind(caseless, "b"), 1);
  clear_err();
  EXPECT_EQ(QLIBCSzListFind(caseless, "a"), -1);
  EXPECT_EQ(recorded(), "0x0D00 list_find");
  clear_err();
  EXPECT_EQ(QLIBCSzListCaseFind(byBytes, "a"), -1);
  EXPECT_EQ(recorded(), "0x0D00 list_case_find");
  clear_err();
  EXPECT_EQ(QLIBCSzListFind(byBytes, "z"), -1);
  // A miss and a refused call both return -1; the recorded error is what tells them apart.
  EXPECT_EQ(QLIBCErrGet(), 0);  // not found is no error
  for (SzList *l : {unsorted, byBytes, caseless}) QLIBCSzListFree(l);
}

TEST(SzListSort, SortingDropsGapsAndRelabellingMovesNothing) {
  SzList *l = make_list({"pear", "Apple", "fig"});
  // The list has three items, so position 5 creates two padding slots, which the sort has to drop.
  ASSERT_EQ(QLIBCSzListInsert(&l, 5, "banana"), 5);
  QLIBCSzListSortItems(l, SZLIST_SORT_STRCMP);
  EXPECT_EQ(items(l), (Strings{"Apple", "banana", "fig", "pear"}));
  EXPECT_EQ(QLIBCSzListSorted(l), SZLIST_SORT_STRCMP);
  EXPECT_TRUE(list_consistent(l));
  QLIBCSzListSortItems(l, SZLIST_SORT_CASELESS);
  EXPECT_EQ(QLIBCSzListSorted(l), SZLIST_SORT_CASELESS);
  EXPECT_EQ(items(l), (Strings{"Apple", "banana", "fig", "pear"}));
  // Mode 0 takes the label away and leaves the items where they are.
  QLIBCSzListSortItems(l, 0);
  EXPECT_EQ(QLIBCSzListSorted(l), 0);
  QLIBCSzListSortItems(l, 17);  // both bits: byte order, then labelled 17
  EXPECT_EQ(QLIBCSzListSorted(l), 17);
  EXPECT_EQ(QLIBCSzListPush(&l, "0"), 4);  // mode 17 appends like an unsorted list
  QLIBCSzListSortItems(nullptr, 1);
  QLIBCSzListFree(l);
}

TEST(SzListSort, CaselessOrderSortsAndInserts) {
  SzList *l = make_list({"delta", "Bravo", "charlie", "ALPHA"});
  QLIBCSzListSortItems(l, SZLIST_SORT_CASELESS);
  EXPECT_EQ(items(l), (Strings{"ALPHA", "Bravo", "charlie", "delta"}));
  // Without regard to case, "Cab" comes after "Bravo" and before "charlie", which moves to 3. In
  // byte order all upper-case texts would come first.
  EXPECT_EQ(QLIBCSzListPush(&l, "Cab"), 2);
  EXPECT_EQ(QLIBCSzListCaseFind(l, "CHARLIE"), 3);
  EXPECT_EQ(QLIBCSzListCaseFind(l, "echo"), -1);
  QLIBCSzListFree(l);
  // Full case mapping: the sharp s equals its two-letter upper-case form.
  SzList *u = make_list({"Zeta", "stra\xc3\x9f" "e", "alpha"});
  // The list is unsorted here, so this tests the comparison alone. The texts have different
  // lengths, so a comparison letter by letter would not match them.
  EXPECT_EQ(QLIBCSzListCaseFind(u, "STRASSE"), 1);
  QLIBCSzListSortItems(u, SZLIST_SORT_CASELESS);
  // The literal is split before the "e" because a hex escape takes in every hex digit that follows
  // and would otherwise swallow it.
  EXPECT_EQ(items(u), (Strings{"alpha", "stra\xc3\x9f" "e", "Zeta"}));
  EXPECT_EQ(QLIBCSzListCaseFind(u, "Strasse"), 1);
  QLIBCSzListFree(u);
}

TEST(SzListDump, PrintsSlotsAndHeader) {
  SzList *l = make_list({"a", "bc"});
  quon_test::TempDir dir;
  std::string path = dir.file("dump");
  // Text already buffered has to go out before the switch, or it would end up in the file and
  // break the comparison.
  std::fflush(stdout);
  // Keeps the real standard output open under another number so that it can be put back
  // afterwards.
  int saved = dup(STDOUT_FILENO);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, STDOUT_FILENO);
  // Descriptor 1 now refers to the file as well, so this number is no longer needed.
  close(fd);
  int n = QLIBCISzListDump(l);
  // Must come before standard output is restored; otherwise the buffered dump would go to the real
  // output and the file would stay empty.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string out = quon_test::read_file(path);
  char want[512];
  // The expected text is built from the list's actual addresses, as these differ from run to run.
  // Each item line gives the address of the text first and then that of its slot.
  int len = std::snprintf(
      want, sizeof want,
      "%p start address \n%p ,%p pszItem[0]=a\n%p ,%p pszItem[1]=bc\n"
      "nSize =512 \t nItem =2 \t nFree =%i \t fMode =0 \t EndofFree=%p\n",
      (void *)l, (void *)l->pszItem[0], (void *)&l->pszItem[0], (void *)l->pszItem[1],
      (void *)&l->pszItem[1], l->nFree, (void *)l->EndofFree);
  EXPECT_EQ(out, std::string(want, len));
  // The dump returns the length of its last line with the newline. The search starts at size - 2
  // to pass over the final newline: for "ab\ncd\n" it finds position 2, and 6 - 2 - 1 = 3.
  EXPECT_EQ(n, static_cast<int>(out.size() - out.rfind('\n', out.size() - 2) - 1));
  QLIBCSzListFree(l);
}

TEST(SzListBadInput, NullsAndIndexesOutOfRangeFailWithTheirUnit) {
  SzList *l = make_list({"a"});
  SzList *empty = QLIBCSzListAlloc(0);
  SzList *none = nullptr;
  struct {
    const char *what;
    // The calls fail with either null or -1, so each lambda compares with its own failure value
    // and returns a plain bool.
    std::function<bool()> fails;
    // Push and Unshift report as list_insert, Shift and Pop as list_remove, because the check that
    // fails is that of the shared operation.
    const char *want;
  } cases[] = {
      {"get -1", [&] { return QLIBCSzListGet(l, -1) == nullptr; }, "0x0D00 list_get"},
      {"get nItem", [&] { return QLIBCSzListGet(l, 1) == nullptr; }, "0x0D00 list_get"},
      {"get NULL", [&] { return QLIBCSzListGet(nullptr, 0) == nullptr; }, "0x0D00 list_get"},
      {"insert NULL address", [&] { return QLIBCSzListInsert(nullptr, 0, "x") == -1; }, "0x0D00 list_insert"},
      {"insert NULL list", [&] { return QLIBCSzListInsert(&none, 0, "x") == -1; }, "0x0D00 list_insert"},
      {"insert NULL text", [&] { return QLIBCSzListInsert(&l, 0, nullptr) == -1; }, "0x0D00 list_insert"},
      {"insert -1", [&] { return QLIBCSzListInsert(&l, -1, "x") == -1; }, "0x0D00 list_insert"},
      {"push NULL list", [&] { return QLIBCSzListPush(&none, "x") == -1; }, "0x0D00 list_insert"},
      {"push NULL text", [&] { return QLIBCSzListPush(&l, nullptr) == -1; }, "0x0D00 list_insert"},
      {"unshift NULL", [&] { return QLIBCSzListUnshift(nullptr, "x") == -1; }, "0x0D00 list_insert"},
      {"set nItem", [&] { return QLIBCSzListSet(&l, 1, "x") == -1; }, "0x0D00 list_set"},
      {"set -1", [&] { return QLIBCSzListSet(&l, -1, "x") == -1; }, "0x0D00 list_set"},
      {"set NULL list", [&] { return QLIBCSzListSet(&none, 0, "x") == -1; }, "0x0D00 list_set"},
      {"set NULL text", [&] { return QLIBCSzListSet(&l, 0, nullptr) == -1; }, "0x0D00 list_set"},
      {"remove nItem", [&] { return QLIBCSzListRemove(l, 1) == nullptr; }, "0x0D00 list_remove"},
      {"remove NULL", [&] { return QLIBCSzListRemove(nullptr, 0) == nullptr; }, "0x0D00 list_remove"},
      {"shift NULL", [&] { return QLIBCSzListShift(nullptr) == nullptr; }, "0x0D00 list_remove"},
      {"shift empty", [&] { return QLIBCSzListShift(empty) == nullptr; }, "0x0D00 list_remove"},
      {"pop NULL", [&] { return QLIBCSzListPop(nullptr) == nullptr; }, "0x0D00 list_remove"},
      {"pop empty", [&] { return QLIBCSzListPop(empty) == nullptr; }, "0x0D00 list_remove"},
      {"find NULL", [&] { return QLIBCSzListFind(nullptr, "a") == -1; }, "0x0D00 list_find"},
      {"find NULL text", [&] { return QLIBCSzListFind(l, nullptr) == -1; }, "0x0D00 list_find"},
      {"case find NULL", [&] { return QLIBCSzListCaseFind(nullptr, "a") == -1; }, "0x0D00 list_case_find"},
      {"sorted NULL", [&] { return QLIBCSzListSorted(nullptr) == -1; }, "0x0D00 list_sorted"},
      {"expand NULL", [&] { return QLIBCISzListExpand(nullptr) == nullptr; }, "0x0D00 list_expand"},
  };
  for (const auto &c : cases) {
    clear_err();
    EXPECT_TRUE(c.fails()) << c.what;
    EXPECT_EQ(recorded(), c.want) << c.what;
  }
  // The refused calls must not have changed either list.
  EXPECT_EQ(items(l), Strings{"a"});
  EXPECT_EQ(empty->nItem, 0);
  EXPECT_EQ(QLIBCSzListFindIndex(nullptr, 3, 0, "a", 0), -1);
  QLIBCSzListClean(nullptr);
  QLIBCSzListFree(l);
  QLIBCSzListFree(empty);
}

// A few thousand random operations against std::vector, with the block's
// accounting checked after every step.
TEST(SzListModel, RandomOperationsMatchAVector) {
  std::mt19937 rng(20261222);
  // Needs n above 0, as a remainder by zero is undefined. That is why the branches that pick an
  // existing item test n first.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // One text in four may have up to 199 characters, which forces growth; the others have at most
  // five. With just three letters, equal and empty texts turn up often.
  auto text = [&] {
    int len = pick(4) == 0 ? pick(200) : pick(6);
    std::string t;
    for (int i = 0; i < len; ++i) t += static_cast<char>('a' + pick(3));
    return t;
  };
  SzList *l = QLIBCSzListAlloc(0);
  Strings model;  // an empty slot is modelled as ""
  // Runs parallel to the model, since "" alone cannot tell padding from a stored empty text. Each
  // change to one vector needs the same change in the other.
  std::vector<bool> gap;
  for (int step = 0; step < 4000; ++step) {
    int op = pick(100);
    // When the list is empty, the draws meant for Set and Remove fall through to the Find branch,
    // and those meant for Get fall through to Clean.
    int n = static_cast<int>(model.size());
    if (op < 35) {
      std::string t = text();
      ASSERT_EQ(QLIBCSzListPush(&l, t.c_str()), n);
      model.push_back(t);
      gap.push_back(false);
    } else if (op < 50) {
      std::string t = text();
      // Reaches up to three positions past the end. An index equal to n is a plain append; a
      // larger one adds n to idx - 1 as padding.
      int idx = pick(n + 4);
      ASSERT_EQ(QLIBCSzListInsert(&l, idx, t.c_str()), idx);
      if (idx <= n) {
        model.insert(model.begin() + idx, t);
        gap.insert(gap.begin() + idx, false);
      } else {
        model.resize(idx, "");
        gap.resize(idx, true);
        model.push_back(t);
        gap.push_back(false);
      }
    } else if (op < 62 && n > 0) {
      std::string t = text();
      int idx = pick(n);
      ASSERT_EQ(QLIBCSzListSet(&l, idx, t.c_str()), idx);
      model[idx] = t;
      gap[idx] = false;
    } else if (op < 75 && n > 0) {
      int idx = pick(n);
      // Compared before the model erases its entry, as the text returned must be the one just
      // removed.
      ASSERT_STREQ(QLIBCSzListRemove(l, idx), model[idx].c_str());
      model.erase(model.begin() + idx);
      gap.erase(gap.begin() + idx);
    } else if (op < 90) {
      std::string t = text();
      int want = -1;
      // Looks for the first match that is not padding, the same rule that Find follows in an
      // unsorted list.
      for (int i = 0; i < n && want < 0; ++i)
        if (!gap[i] && model[i] == t) want = i;
      ASSERT_EQ(QLIBCSzListFind(l, t.c_str()), want) << step;
    } else if (op < 96 && n > 0) {
      int idx = pick(n);
      ASSERT_STREQ(QLIBCSzListGet(l, idx), model[idx].c_str());
    } else if (op < 98) {
      QLIBCSzListClean(l);
      Strings kept;
      for (int i = 0; i < n; ++i)
        if (!gap[i]) kept.push_back(model[i]);
      model = kept;
      gap.assign(model.size(), false);
    } else if (op == 99 && pick(4) == 0) {
      QLIBCSzListRemoveAll(l);
      model.clear();
      gap.clear();
    }
    // The accounting is checked after each step, so a fault shows up at the operation that caused
    // it.
    ASSERT_TRUE(list_consistent(l)) << step;
    ASSERT_EQ(items(l), model) << step;
  }
  // Sorted insertion agrees with a sorted copy of the same texts.
  QLIBCSzListClean(l);
  // Padding was dropped just before, so the sorted texts can be compared one to one from here on.
  QLIBCSzListSortItems(l, SZLIST_SORT_STRCMP);
  Strings sorted = items(l);
  ASSERT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  for (int i = 0; i < 1000; ++i) {
    std::string t = text();
    int at = QLIBCSzListPush(&l, t.c_str());
    ASSERT_GE(at, 0);
    ASSERT_EQ(std::string(l->pszItem[at]), t);
    // Equal texts cannot be told apart by value, so it does not matter whether the list files a
    // new one before or after them.
    sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), t), t);
    ASSERT_EQ(items(l), sorted);
    int found = QLIBCSzListFind(l, t.c_str());
    ASSERT_GE(found, 0);
    // With duplicates a bisection may land on any of the equal items, so the text at the position
    // found is compared and not the position itself.
    ASSERT_EQ(sorted[found], t);
  }
  ASSERT_TRUE(list_consistent(l));
  QLIBCSzListFree(l);
}
