// List union, intersection and difference against a model, in place and into a new list; joining into text.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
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

namespace {

// The values must stay 0, 1 and 2 without gaps, because the random test casts rng() % 3 to this
// type.
enum Op { kOr, kAnd, kSub };

// Runs one set operation; *pa is the caller's variable for the first list.
SzList *run(Op op, SzList **pa, const SzList *b, int flags) {
  // Only the union receives the address of the caller's variable: it can add items, outgrow the
  // block and move it. Intersection and difference in place never need more room, so they take the
  // list itself.
  switch (op) {
    case kOr: return QLIBCSzListOr(pa, b, flags);
    case kAnd: return QLIBCSzListAnd(*pa, b, flags);
    case kSub: return QLIBCSzListSub(*pa, b, flags);
  }
  return nullptr;
}

const char *name(Op op) { return op == kOr ? "or" : op == kAnd ? "and" : "sub"; }

}  // namespace

// The worked cases: each names the lists, their modes, the operation and the
// flags, and the result items and mode.
TEST(SzListAlgebra, WorkedCases) {
  // Mode 0 is unsorted, 1 is byte order, 16 is caseless order and 17 sets both bits. Two sorted
  // lists are matched count by count: {a,a,b} minus {a} leaves {a,b}. Unsorted lists are matched
  // by value: {c,a,c} minus {c} leaves {a}.
  struct Case {
    Op op;
    Strings a;
    int modeA;
    Strings b;
    int modeB;
    // With 0 the first list is changed and returned. SZLIST_RESULT_NEW leaves it alone and returns
    // a separate list that the caller must free.
    int flags;
    // The order matters too. For unsorted {a,b} and sorted {b,c} the union in place is a, b, c,
    // but as a new list it is b, c, a.
    Strings want;
    // A new list made from a sorted and an unsorted one carries mode 0, as its items are no longer
    // in order: {b,d} with {c,a,c} gives b, d, c, a.
    int wantMode;
  } cases[] = {
      {kOr, {}, 0, {"x", "y", "x"}, 0, 0, {"x", "y"}, 0},
      {kOr, {}, 0, {"x", "y", "x"}, 0, SZLIST_RESULT_NEW, {"x", "y", "x"}, 0},
      {kOr, {"a", "b"}, 0, {"b", "c"}, 1, 0, {"a", "b", "c"}, 0},
      {kOr, {"a", "b"}, 0, {"b", "c"}, 1, SZLIST_RESULT_NEW, {"b", "c", "a"}, 0},
      {kOr, {"a", "a"}, 1, {"a"}, 1, 0, {"a", "a"}, 1},
      {kOr, {"a"}, 1, {"a", "a"}, 1, 0, {"a", "a"}, 1},
      {kOr, {"a"}, 1, {"a", "a"}, 1, SZLIST_RESULT_NEW, {"a", "a"}, 1},
      {kOr, {"b", "d"}, 1, {"c", "a", "c"}, 0, 0, {"a", "b", "c", "d"}, 1},
      {kOr, {"b", "d"}, 1, {"c", "a", "c"}, 0, SZLIST_RESULT_NEW, {"b", "d", "c", "a"}, 0},
      {kOr, {"a", "B"}, 16, {"A", "c"}, 16, 0, {"a", "B", "c"}, 16},
      {kAnd, {"x", "x"}, 0, {"x", "x"}, 0, SZLIST_RESULT_NEW, {"x", "x", "x", "x"}, 0},
      {kAnd, {"x", "x"}, 0, {"x", "x"}, 0, 0, {"x", "x"}, 0},
      {kAnd, {"c", "a", "b"}, 0, {"a", "c"}, 1, 0, {"c", "a"}, 0},
      {kAnd, {"a", "a", "b", "c"}, 1, {"a", "c", "c"}, 1, 0, {"a", "c"}, 1},
      {kAnd, {"a", "a", "b", "c"}, 1, {"a", "c", "c"}, 1, SZLIST_RESULT_NEW, {"a", "c"}, 1},
      {kAnd, {"a", "B"}, 16, {"b", "C"}, 16, SZLIST_RESULT_NEW, {"b"}, 16},
      // Against an unsorted B only byte equality counts: A's mode, even one
      // that does not order, is never compared in.
      {kAnd, {"b", "a", "b", "B"}, 17, {"b", "c"}, 0, 0, {"b", "b"}, 17},
      {kAnd, {"b", "a", "b", "B"}, 17, {"b", "c", "b"}, 0, SZLIST_RESULT_NEW, {"b", "b", "b", "b"}, 0},
      {kAnd, {"a", "B"}, 16, {"b", "B"}, 0, 0, {"B"}, 16},
      {kSub, {"a", "a", "b"}, 1, {"a"}, 1, 0, {"a", "b"}, 1},
      {kSub, {"a", "a", "b"}, 1, {"a"}, 1, SZLIST_RESULT_NEW, {"a", "b"}, 1},
      {kSub, {"a", "a", "b"}, 1, {"a", "b", "a", "a"}, 0, 0, {}, 1},
      {kSub, {"a", "a", "b"}, 1, {"b", "a"}, 0, SZLIST_RESULT_NEW, {"a"}, 0},
      {kSub, {"c", "a", "c"}, 0, {"c"}, 0, 0, {"a"}, 0},
      {kSub, {"c", "a", "b"}, 0, {"a", "b"}, 1, SZLIST_RESULT_NEW, {"c"}, 0},
      {kSub, {"Apple", "b"}, 16, {"APPLE"}, 16, 0, {"b"}, 16},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(name(c.op)) + " flags " + std::to_string(c.flags));
    SzList *a = make_list(c.a, c.modeA), *b = make_list(c.b, c.modeB);
    // The address of a is passed, so if the union moves the block, a follows it and the later
    // comparison of r with a still holds.
    SzList *r = run(c.op, &a, b, c.flags);
    ASSERT_NE(r, nullptr) << recorded();
    EXPECT_EQ(items(r), c.want);
    EXPECT_EQ(r->fMode, c.wantMode);
    EXPECT_TRUE(list_consistent(r));
    // A new result is a second block: the first list must be unchanged and r is freed on its own.
    // In place, r and a are the same block and must be freed once.
    if (c.flags == SZLIST_RESULT_NEW) {
      EXPECT_NE(r, a);
      EXPECT_EQ(items(a), c.a);
      EXPECT_EQ(a->fMode, c.modeA);
      QLIBCSzListFree(r);
    } else {
      EXPECT_EQ(r, a);
    }
    EXPECT_EQ(items(b), c.b);
    QLIBCSzListFree(a);
    QLIBCSzListFree(b);
  }
}

// Padding slots and a stored empty text both read as "", but padding points at the list's shared
// marker. Only the stored text may appear in the result.
TEST(SzListAlgebra, EmptySlotsTakeNoPartAndInPlaceDropsThem) {
  SzList *a = QLIBCSzListAlloc(0), *b = QLIBCSzListAlloc(0);
  ASSERT_EQ(QLIBCSzListInsert(&a, 2, "k"), 2);  // two empty slots, then k
  ASSERT_EQ(QLIBCSzListInsert(&b, 1, ""), 1);   // an empty slot, then a real empty text
  SzList *r = QLIBCSzListOr(&a, b, SZLIST_RESULT_NEW);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(items(r), (Strings{"k", ""}));
  // The empty text in the result must have its own bytes in the pool; if it pointed at the marker
  // it would count as padding from then on.
  EXPECT_EQ(r->pszItem[1] == r->pszEmpty, false);
  QLIBCSzListFree(r);
  ASSERT_EQ(QLIBCSzListOr(&a, b, 0), a);
  EXPECT_EQ(items(a), (Strings{"k", ""}));
  EXPECT_TRUE(list_consistent(a));
  QLIBCSzListFree(a);
  QLIBCSzListFree(b);
}

// Adding 3000 items to a one-item list forces several moves during one call, so the union must
// keep using the current block and finally store its address in a.
TEST(SzListAlgebra, InPlaceUnionFollowsTheListAsItGrows) {
  SzList *a = make_list({"seed"});
  Strings many, want{"seed"};
  for (int i = 0; i < 3000; ++i) many.push_back("item-" + std::to_string(i));
  want.insert(want.end(), many.begin(), many.end());
  SzList *b = make_list(many);
  SzList *before = a;
  SzList *r = QLIBCSzListOr(&a, b, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, a);
  EXPECT_NE(a, before);
  // 512 bytes is the smallest block, so a larger size proves growth even if an allocator handed
  // back a familiar address.
  EXPECT_GT(a->nSize, 512);
  EXPECT_EQ(items(a), want);
  EXPECT_TRUE(list_consistent(a));
  QLIBCSzListFree(a);
  QLIBCSzListFree(b);
}

// Both operands are the same block, so an operation in place reads the list it is changing. A
// union finds each item already there and adds nothing, an intersection keeps everything and a
// difference ends empty.
TEST(SzListAlgebra, AListCombinedWithItself) {
  struct {
    Op op;
    int mode;
    Strings want;
  } cases[] = {{kOr, 0, {"b", "a", "b"}}, {kOr, 1, {"a", "b", "b"}},
               {kAnd, 0, {"b", "a", "b"}}, {kAnd, 1, {"a", "b", "b"}},
               {kSub, 0, {}},             {kSub, 1, {}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(name(c.op)) + " mode " + std::to_string(c.mode));
    SzList *a = make_list({"b", "a", "b"});
    // Mode 0 leaves the order b, a, b as it is; mode 1 sorts it to a, b, b.
    QLIBCSzListSortItems(a, c.mode);
    ASSERT_NE(run(c.op, &a, a, 0), nullptr);
    EXPECT_EQ(items(a), c.want);
    EXPECT_TRUE(list_consistent(a));
    QLIBCSzListFree(a);
  }
}

TEST(SzListAlgebra, RefusedOperandsAndTheirUnits) {
  // These lists hold the same text and differ in mode only, so a refusal comes from the modes and
  // not from the contents.
  SzList *one = make_list({"a"}, 1), *sixteen = make_list({"a"}, 16), *odd = make_list({"a"}, 17);
  SzList *plain = make_list({"a"});
  SzList *null = nullptr;
  struct {
    Op op;
    // The address of a null variable tests a null list. A null address is tested apart from the
    // table, because run() dereferences this pointer for two of the operations.
    SzList **a;
    SzList *b;
    int flags;
    const char *unit;
  } cases[] = {
      {kOr, &null, plain, 0, "list_or"},        {kOr, &plain, nullptr, 0, "list_or"},
      {kAnd, &null, plain, 0, "list_and"},      {kSub, &plain, nullptr, 0, "list_sub"},
      {kOr, &one, sixteen, 0, "list_or"},       {kAnd, &sixteen, one, SZLIST_RESULT_NEW, "list_and"},
      {kSub, &one, sixteen, 0, "list_sub"},     {kOr, &odd, plain, 0, "list_or"},
      {kAnd, &plain, odd, 0, "list_and"},       {kOr, &plain, one, 0x1001, "list_or"},
      {kAnd, &odd, odd, 0, "list_and"},         {kSub, &odd, plain, SZLIST_RESULT_NEW, "list_sub"},
  };
  for (const auto &c : cases) {
    clear_err();
    EXPECT_EQ(run(c.op, c.a, c.b, c.flags), nullptr) << c.unit;
    EXPECT_EQ(recorded(), std::string("0x0D00 ") + c.unit);
  }
  clear_err();
  EXPECT_EQ(QLIBCSzListOr(nullptr, plain, 0), nullptr);
  EXPECT_EQ(recorded(), "0x0D00 list_or");
  // Nothing was touched by the refusals.
  for (SzList *l : {one, sixteen, odd, plain}) EXPECT_EQ(items(l), Strings{"a"});
  EXPECT_EQ(one->fMode, 1);
  for (SzList *l : {one, sixteen, odd, plain}) QLIBCSzListFree(l);
}

// A model of the operations over byte-ordered lists (modes 0 and 1), compared
// with the library on random inputs, in place and as new lists.
namespace model {

// The model repeats the rules with plain vectors and linear counting, sharing no code with the
// library.
int count(const Strings &v, const std::string &t) { return static_cast<int>(std::count(v.begin(), v.end(), t)); }
bool has(const Strings &v, const std::string &t) { return count(v, t) > 0; }

Strings sorted(Strings v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Each value present max/min(p, q) or max(p - q, 0) times, in byte order.
template <class F>
Strings merged(const Strings &a, const Strings &b, F times) {
  // For each text, the pair holds how often it occurs in a and in b. std::map iterates in byte
  // order, the same order as list mode 1.
  std::map<std::string, std::pair<int, int>> n;
  for (const auto &t : a) ++n[t].first;
  for (const auto &t : b) ++n[t].second;
  Strings out;
  for (const auto &[t, pq] : n) out.insert(out.end(), std::max(times(pq.first, pq.second), 0), t);
  return out;
}

Strings expect(Op op, const Strings &a, bool sa, const Strings &b, bool sb, bool fresh) {
  Strings r;
  if (op == kOr) {
    // With both sorted, the larger count wins: {a} with {a,a} gives {a,a}, not three copies.
    if (sa && sb) return merged(a, b, [](int p, int q) { return std::max(p, q); });
    if (!sa && sb) {
      Strings kept;
      // Texts of a that b lacks are kept with their duplicates: {x,x} with {b} keeps both x.
      for (const auto &t : a)
        if (!has(b, t)) kept.push_back(t);
      if (fresh) {
        r = b;
        r.insert(r.end(), kept.begin(), kept.end());
      } else {
        r = kept;
        r.insert(r.end(), b.begin(), b.end());
      }
      return r;
    }
    r = a;
    // A new list built from an unsorted a checks b's items against the original a, so for an empty
    // a the items x, y, x all go in. Otherwise the growing result is checked and the second x is
    // dropped.
    for (const auto &t : b)
      if (!has((fresh && !sa) ? a : r, t)) r.push_back(t);
    // A sorted list changed in place must stay sorted; a new list keeps the appended items at its
    // end.
    return (sa && !fresh) ? sorted(r) : r;
  }
  if (op == kAnd) {
    if (sa && sb) return merged(a, b, [](int p, int q) { return std::min(p, q); });
    for (const auto &t : a) {
      // A new list with an unsorted b gets one copy per matching pair: {x,x} and {x,x} give four
      // x. In the other cases an item of a is taken once if b has it at all.
      if (fresh && !sb)
        r.insert(r.end(), count(b, t), t);
      else if (has(b, t))
        r.push_back(t);
    }
    return r;
  }
  if (sa) {
    Strings left = a;
    // Each item of b cancels at most one equal item of a, so {a,a,b} minus {b,a} leaves {a}.
    for (const auto &t : b) {
      auto it = std::find(left.begin(), left.end(), t);
      if (it != left.end()) left.erase(it);
    }
    return left;
  }
  for (const auto &t : a)
    if (!has(b, t)) r.push_back(t);
  return r;
}

// The result is sorted only if a is, and for a new list b must be sorted as well.
int expect_mode(Op op, bool sa, bool sb, bool fresh) {
  if (!sa) return 0;
  if (!fresh) return 1;
  if (op == kOr) return sb ? 1 : 0;
  return sb ? 1 : (op == kAnd ? 0 : 0);
}

}  // namespace model

TEST(SzListModel, RandomSetOperationsMatchAModel) {
  std::mt19937 rng(20261222);
  // Seven short texts for lists of up to six items make duplicates and common items frequent. The
  // empty text and prefixes such as "a" and "ab" test the ordering at its edges.
  const char *alphabet[] = {"a", "b", "c", "d", "ab", "", "ba"};
  auto random_list = [&](bool sortedMode) {
    Strings v;
    int n = static_cast<int>(rng() % 7);
    for (int i = 0; i < n; ++i) v.push_back(alphabet[rng() % 7]);
    // Sorted here as well, so that the vector matches the list after its own sort and can serve as
    // the model's input.
    if (sortedMode) std::sort(v.begin(), v.end());
    return v;
  };
  for (int iter = 0; iter < 3000; ++iter) {
    Op op = static_cast<Op>(rng() % 3);
    bool sa = rng() % 2, sb = rng() % 2, fresh = rng() % 2;
    Strings va = random_list(sa), vb = random_list(sb);
    SzList *a = make_list(va), *b = make_list(vb);
    if (sa) QLIBCSzListSortItems(a, 1);
    if (sb) QLIBCSzListSortItems(b, 1);
    SzList *r = run(op, &a, b, fresh ? SZLIST_RESULT_NEW : 0);
    ASSERT_NE(r, nullptr) << recorded();
    // Computed from the vectors and not from a, which an operation in place has already changed.
    Strings want = model::expect(op, va, sa, vb, sb, fresh);
    ASSERT_EQ(items(r), want) << name(op) << " sorted " << sa << sb << " new " << fresh << " iteration " << iter;
    ASSERT_EQ(r->fMode, model::expect_mode(op, sa, sb, fresh)) << name(op) << sa << sb << fresh;
    ASSERT_TRUE(list_consistent(r));
    ASSERT_EQ(items(b), vb);
    if (fresh) {
      ASSERT_EQ(items(a), va);
      QLIBCSzListFree(r);
    }
    QLIBCSzListFree(a);
    QLIBCSzListFree(b);
  }
}

// The size counts the terminator, while the return value does not: "a,bc" needs 5 bytes and
// returns 4.
TEST(SzListDump2Str, JoinsIntoTheFixedBufferOrReportsOverflow) {
  SzList *l = make_list({"a", "bc"});
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(QLIBCSzListDump2Str(l, ",", buf, 5), 4);
  EXPECT_STREQ(buf, "a,bc");
  EXPECT_EQ(buf[4], '\0');
  std::memset(buf, 'x', sizeof buf);
  clear_err();
  // One byte short. A separator and item that do not fit are left out as a pair, so the text ends
  // after "a" without a trailing comma.
  EXPECT_EQ(QLIBCSzListDump2Str(l, ",", buf, 4), -1);
  EXPECT_EQ(recorded(), "0xBF00 list_dump_2_str");
  EXPECT_STREQ(buf, "a");
  EXPECT_EQ(buf[3], '\0');  // the whole buffer is zeroed, not just the end of "a"
  EXPECT_EQ(buf[4], 'x');   // and nothing past its size is written

  SzList *gaps = QLIBCSzListAlloc(0);
  QLIBCSzListPush(&gaps, "a");
  // Slot 1 becomes padding and joins as an empty text, hence two separators in a row.
  QLIBCSzListInsert(&gaps, 2, "b");
  EXPECT_EQ(QLIBCSzListDump2Str(gaps, ",", buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "a,,b");
  SzList *none = QLIBCSzListAlloc(0);
  // An empty list needs room for the terminator alone, so one byte is enough.
  EXPECT_EQ(QLIBCSzListDump2Str(none, ",", buf, 1), 0);
  EXPECT_STREQ(buf, "");

  struct {
    const SzList *l;
    const char *sep;
    char *buf;
    int size;
  } bad[] = {{nullptr, ",", buf, 8}, {l, nullptr, buf, 8}, {l, ",", nullptr, 8}, {l, ",", buf, 0}, {l, ",", buf, -3}};
  for (const auto &c : bad) {
    clear_err();
    quon_test::clear_log();
    EXPECT_EQ(QLIBCSzListDump2Str(c.l, c.sep, c.buf, c.size), -1);
    EXPECT_EQ(recorded(), "0x0D00 list_dump_2_str");
    EXPECT_TRUE(quon_test::log_contains("Parameter error"));
  }
  for (SzList *x : {l, gaps, none}) QLIBCSzListFree(x);
}

// Join counts a separator after every item, plus the terminator: "a,bc," and the null byte make 6.
// The return value is this need and not the length of the text, which has the last separator cut
// off.
TEST(SzListJoin, GrowsTheBufferOnceAndCutsTheLastSeparator) {
  SzList *l = make_list({"a", "bc"});
  // Too small on purpose. The buffer comes from malloc because Join may replace it and update both
  // the pointer and the size.
  int size = 2;
  char *buf = static_cast<char *>(std::malloc(size));
  std::memcpy(buf, "z", 2);
  EXPECT_EQ(QLIBCSzListJoin(l, ",", &buf, &size), 6);
  EXPECT_EQ(size, 6);
  EXPECT_STREQ(buf, "a,bc");
  // A buffer larger than the need is kept and zeroed through its full size.
  buf = static_cast<char *>(std::realloc(buf, 32));
  std::memset(buf, 'x', 32);
  size = 32;
  // With two-byte separators the need is 1 + 2 + 2 + 2 + 1 = 8, well within 32, so the size stays.
  EXPECT_EQ(QLIBCSzListJoin(l, "--", &buf, &size), 8);
  EXPECT_EQ(size, 32);
  EXPECT_STREQ(buf, "a--bc");
  EXPECT_EQ(std::count(buf + 8, buf + 32, '\0'), 24);

  SzList *none = QLIBCSzListAlloc(0);
  std::memcpy(buf, "kept", 5);
  // An empty list returns 0 and leaves the old text in the buffer, unlike Dump2Str, which writes
  // an empty text.
  EXPECT_EQ(QLIBCSzListJoin(none, ",", &buf, &size), 0);
  EXPECT_STREQ(buf, "kept");

  SzList *gaps = QLIBCSzListAlloc(0);
  QLIBCSzListPush(&gaps, "a");
  QLIBCSzListInsert(&gaps, 2, "b");
  EXPECT_EQ(QLIBCSzListJoin(gaps, ",", &buf, &size), 6);
  EXPECT_STREQ(buf, "a,,b");

  // A null buffer behind a valid address and a negative size are refused like null arguments.
  char *nobuf = nullptr;
  int negative = -1;
  struct {
    const SzList *l;
    const char *sep;
    char **pbuf;
    int *psize;
  } bad[] = {{nullptr, ",", &buf, &size}, {l, nullptr, &buf, &size}, {l, ",", nullptr, &size},
             {l, ",", &nobuf, &size},     {l, ",", &buf, nullptr},     {l, ",", &buf, &negative}};
  for (const auto &c : bad) {
    clear_err();
    quon_test::clear_log();
    EXPECT_EQ(QLIBCSzListJoin(c.l, c.sep, c.pbuf, c.psize), -1);
    EXPECT_EQ(recorded(), "0x0D00 list_join");
    EXPECT_TRUE(quon_test::log_contains("Parameter error"));
  }
  std::free(buf);
  for (SzList *x : {l, none, gaps}) QLIBCSzListFree(x);
}

// The separator is longer than an int can count. Dump2Str reports that it does not fit and keeps
// "a"; Join fails while adding up the need.
TEST(SzListJoin, ASeparatorBeyond2GiBFailsInsteadOfWrapping) {
  ctest::HugeText sep;
  ASSERT_NE(sep.c_str(), nullptr);
  SzList *l = make_list({"a", "b"});
  char small[4];
  clear_err();
  EXPECT_EQ(QLIBCSzListDump2Str(l, sep.c_str(), small, sizeof small), -1);
  EXPECT_EQ(recorded(), "0xBF00 list_dump_2_str");
  EXPECT_STREQ(small, "a");
  int size = 4;
  char *buf = static_cast<char *>(std::malloc(size));
  clear_err();
  EXPECT_EQ(QLIBCSzListJoin(l, sep.c_str(), &buf, &size), -1);
  EXPECT_EQ(recorded(), "0x0200 list_join");
  EXPECT_EQ(size, 4);  // refused before any growth: the buffer is still the caller's
  std::free(buf);
  QLIBCSzListFree(l);
}
