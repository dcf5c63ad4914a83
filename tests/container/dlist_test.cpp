// The doubly linked list: order, removal, copy and free ownership, visitors, bad input.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "quon_test.hpp"

using quon_test::clear_err;
using quon_test::recorded;
using Strings = std::vector<std::string>;

namespace {

// Copies are heap strings; every release is counted so that leaks and
// double releases show (ASan sees them too).
int g_copies = 0, g_frees = 0;
// Hands back malloc storage from strdup, which free_text can give to std::free. The call is
// counted before the duplication, and the parameter must be a NUL-terminated string.
void *copy_text(void *p) {
  ++g_copies;
  return strdup(static_cast<const char *>(p));
}
// A null return is how a copy function reports failure, and insertion then has to give up with -1.
void *refuse_copy(void *) { return nullptr; }
// The list calls this for data it owns. The model test also calls it directly, so that data handed
// out by RemoveLink enters the same count.
void free_text(void *p) {
  ++g_frees;
  std::free(p);
}
// The counters are shared by the whole program, so a test that checks them must start from zero
// here, before its list makes a copy.
void reset_counts() { g_copies = g_frees = 0; }

// Walks with the accessor functions, whose null result ends the loop. Node data must be
// NUL-terminated text, and an empty list gives an empty vector.
Strings forward(const DList *l) {
  Strings out;
  for (DListNode *n = QLIBCDListFirstNodeGet(l); n; n = QLIBCDListNextNodeGet(n))
    out.emplace_back(static_cast<const char *>(QLIBCDListNodeDataGet(n)));
  return out;
}

// Starts at the pTail field and follows the back links, so a wrong pPrev shows here even when the
// forward walk looks right. Unlike forward, it reads the list directly and needs a non-null
// pointer.
Strings backward(const DList *l) {
  Strings out;
  for (DListNode *n = l->pTail; n; n = QLIBCDListPrevNodeGet(n))
    out.emplace_back(static_cast<const char *>(QLIBCDListNodeDataGet(n)));
  return out;
}

// Both directions agree with nCount and the ends.
::testing::AssertionResult linked(const DList *l) {
  int n = 0;
  // Trails the walk by one node, so the first node must have a null pPrev.
  const DListNode *prev = nullptr;
  for (const DListNode *p = l->pHead; p; p = p->pNext, ++n) {
    if (p->pPrev != prev) return ::testing::AssertionFailure() << "node " << n << " links back wrongly";
    prev = p;
  }
  // For an empty list prev is still null, so this also demands a null pTail, and the next check
  // demands a count of 0.
  if (prev != l->pTail) return ::testing::AssertionFailure() << "the walk does not end at pTail";
  if (n != l->nCount) return ::testing::AssertionFailure() << "nCount " << l->nCount << " nodes " << n;
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(DListAlloc, ACopyFunctionNeedsAFreeFunction) {
  clear_err();
  EXPECT_EQ(QLIBCDListAlloc(copy_text, nullptr), nullptr);
  EXPECT_EQ(recorded(), "0x0D00 dlist_alloc");
  // With neither function the list stores the caller's pointers as they are. Freeing it must leave
  // them alone, which matters here because text is a stack array.
  DList *l = QLIBCDListAlloc(nullptr, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->nCount, 0);
  EXPECT_EQ(l->pHead, nullptr);
  char text[] = "mine";
  ASSERT_EQ(QLIBCDListAppend(l, text), 0);
  EXPECT_EQ(QLIBCDListNodeDataGet(l->pHead), text);  // the caller's own pointer
  EXPECT_EQ(QLIBCDListFree(l), 0);
}

TEST(DListOrder, AppendPrependAndWalksBothWays) {
  DList *l = QLIBCDListAlloc(nullptr, nullptr);
  char a[] = "a", b[] = "b", c[] = "c";
  ASSERT_EQ(QLIBCDListAppend(l, a), 0);
  ASSERT_EQ(QLIBCDListAppend(l, b), 0);
  // The prepend comes after both appends, so c lands before a: c, a, b forwards and b, a, c
  // backwards.
  ASSERT_EQ(QLIBCDListPrepend(l, c), 0);
  EXPECT_EQ(l->nCount, 3);
  EXPECT_EQ(forward(l), (Strings{"c", "a", "b"}));
  EXPECT_EQ(backward(l), (Strings{"b", "a", "c"}));
  EXPECT_TRUE(linked(l));
  QLIBCDListFree(l);
}

TEST(DListRemove, TheOnlyNodeLeavesAnEmptyListThatTakesNewNodes) {
  DList *l = QLIBCDListAlloc(nullptr, nullptr);
  char a[] = "a", b[] = "b";
  ASSERT_EQ(QLIBCDListAppend(l, a), 0);
  void *out = nullptr;
  // Taking out the sole node has to clear both ends. A stale pTail would make the append below
  // link to a node that is gone.
  ASSERT_EQ(QLIBCDListRemoveLink(l, l->pHead, &out), 0);
  EXPECT_EQ(out, a);
  EXPECT_EQ(l->pHead, nullptr);
  EXPECT_EQ(l->pTail, nullptr);
  EXPECT_EQ(l->nCount, 0);
  ASSERT_EQ(QLIBCDListAppend(l, b), 0);
  EXPECT_EQ(l->pHead, l->pTail);
  EXPECT_EQ(l->pHead->pPrev, nullptr);
  EXPECT_TRUE(linked(l));
  QLIBCDListFree(l);
}

TEST(DListOwnership, CopiesAndReleasesAsDocumented) {
  reset_counts();
  DList *l = QLIBCDListAlloc(copy_text, free_text);
  // Append copies the text and leaves the argument with its caller, so it is freed directly and
  // does not enter g_frees.
  char *appended = strdup("kept by caller");
  ASSERT_EQ(QLIBCDListAppend(l, appended), 0);
  EXPECT_NE(QLIBCDListNodeDataGet(l->pHead), appended);  // the list holds a copy
  EXPECT_STREQ(appended, "kept by caller");               // still the caller's to use
  std::free(appended);
  // Prepend copies too, but passes the original to the free function. The argument must therefore
  // be heap memory and must not be used after the call.
  char *prepended = strdup("handed over");
  ASSERT_EQ(QLIBCDListPrepend(l, prepended), 0);
  EXPECT_EQ(g_frees, 1);  // the caller's data was released at once
  EXPECT_STREQ(static_cast<const char *>(QLIBCDListNodeDataGet(l->pHead)), "handed over");

  // RemoveLink hands the data out unreleased; Delete releases it.
  void *out = nullptr;
  ASSERT_EQ(QLIBCDListRemoveLink(l, l->pHead, &out), 0);
  EXPECT_EQ(g_frees, 1);
  EXPECT_STREQ(static_cast<const char *>(out), "handed over");
  // Freed directly, which keeps g_frees at 1, so the step to 2 below comes from Delete alone.
  std::free(out);
  ASSERT_EQ(QLIBCDListDelete(l, l->pHead), 0);
  EXPECT_EQ(g_frees, 2);
  EXPECT_EQ(l->nCount, 0);

  // Literals will do here because Append only copies them; the cast merely fits the void pointer
  // parameter.
  for (const char *t : {"x", "y", "z"}) ASSERT_EQ(QLIBCDListAppend(l, const_cast<char *>(t)), 0);
  EXPECT_EQ(QLIBCDListFree(l), 0);
  // One release for the prepended original, one for the deleted node and three for x, y and z make
  // 5. The five copies are the two earlier texts and these three.
  EXPECT_EQ(g_frees, 5);
  EXPECT_EQ(g_copies, 5);
}

TEST(DListOwnership, AFailedCopyLeavesTheListAndTheDataAlone) {
  reset_counts();
  DList *l = QLIBCDListAlloc(refuse_copy, free_text);
  // A stack array, so releasing it would be an error. Prepend gives up its claim on the argument
  // when the copy fails, and g_frees stays 0.
  char data[] = "caller's";
  clear_err();
  EXPECT_EQ(QLIBCDListAppend(l, data), -1);
  EXPECT_EQ(QLIBCDListPrepend(l, data), -1);
  EXPECT_EQ(recorded(), "0x0000 -");  // the copy function's failure is its own
  EXPECT_EQ(l->nCount, 0);
  EXPECT_EQ(l->pHead, nullptr);
  EXPECT_EQ(g_frees, 0);
  QLIBCDListFree(l);
}

TEST(DListOwnership, ADamagedListRefusesInsertionAndReleasesTheCopy) {
  reset_counts();
  DList *l = QLIBCDListAlloc(copy_text, free_text);
  // Both ends are null while the count says 2. Insertion notices this only after copying, so it
  // has a copy to release on the way out.
  l->nCount = 2;  // a count without ends
  char a[] = "a";
  clear_err();
  EXPECT_EQ(QLIBCDListAppend(l, a), -1);
  EXPECT_EQ(recorded(), "0x0D00 dlist_append");
  EXPECT_EQ(g_copies, 1);
  EXPECT_EQ(g_frees, 1);  // the copy went again
  char *b = strdup("b");
  clear_err();
  EXPECT_EQ(QLIBCDListPrepend(l, b), -1);  // b itself is released: handed over
  EXPECT_EQ(recorded(), "0x0D00 dlist_prepend");
  // The copy from Append, the copy from Prepend and b itself.
  EXPECT_EQ(g_frees, 3);
  // Makes the header agree with the empty list again before it is freed.
  l->nCount = 0;
  QLIBCDListFree(l);
}

TEST(DListForEach, AVisitorStopsTheWalkWithItsValue) {
  DList *l = QLIBCDListAlloc(nullptr, nullptr);
  char a[] = "a", b[] = "b", c[] = "c";
  for (char *t : {a, b, c}) QLIBCDListAppend(l, t);
  struct Seen {
    Strings texts;
  } seen;
  // The lambda captures nothing, so it converts to a plain function pointer; its state travels
  // through arg.
  auto visit = [](void *data, void *arg) -> int {
    auto *s = static_cast<Seen *>(arg);
    s->texts.emplace_back(static_cast<const char *>(data));
    // The second text returns 7, which ends the walk and becomes the result, so "c" is not
    // visited. A 0 means carry on.
    return s->texts.size() == 2 ? 7 : 0;
  };
  EXPECT_EQ(QLIBCDListForEach(l, visit, &seen), 7);
  EXPECT_EQ(seen.texts, (Strings{"a", "b"}));
  auto none = [](void *, void *) -> int { return 0; };
  EXPECT_EQ(QLIBCDListForEach(l, none, nullptr), 0);
  // A null list or a null visitor gives 0, the same result as a walk that ran to its end.
  EXPECT_EQ(QLIBCDListForEach(nullptr, none, nullptr), 0);
  EXPECT_EQ(QLIBCDListForEach(l, nullptr, nullptr), 0);
  QLIBCDListFree(l);
}

TEST(DListBadInput, NullArgumentsAndTheirUnits) {
  DList *l = QLIBCDListAlloc(nullptr, nullptr);
  char a[] = "a";
  QLIBCDListAppend(l, a);
  void *out;
  struct {
    // std::function lets lambdas that capture l, a and out by reference sit in one table. They
    // read l->pHead when called, not when the table is built.
    std::function<int()> call;
    const char *rec;
  } cases[] = {
      {[&] { return QLIBCDListFree(nullptr); }, "0x0D00 dlist_free"},
      {[&] { return QLIBCDListAppend(nullptr, a); }, "0x0D00 dlist_append"},
      {[&] { return QLIBCDListAppend(l, nullptr); }, "0x0D00 dlist_append"},
      {[&] { return QLIBCDListPrepend(l, nullptr); }, "0x0D00 dlist_prepend"},
      {[&] { return QLIBCDListRemoveLink(nullptr, l->pHead, &out); }, "0x0D00 dlist_remove_link"},
      {[&] { return QLIBCDListRemoveLink(l, nullptr, &out); }, "0x0D00 dlist_remove_link"},
      {[&] { return QLIBCDListRemoveLink(l, l->pHead, nullptr); }, "0x0D00 dlist_remove_link"},
      {[&] { return QLIBCDListDelete(l, nullptr); }, "0x0D00 dlist_delete"},
      {[&] { return QLIBCDListDelete(nullptr, l->pHead); }, "0x0D00 dlist_delete"},
  };
  for (const auto &c : cases) {
    clear_err();
    EXPECT_EQ(c.call(), -1) << c.rec;
    EXPECT_EQ(recorded(), c.rec);
  }
  // The refused calls neither added a node nor removed the one appended at the start.
  EXPECT_EQ(l->nCount, 1);
  EXPECT_EQ(QLIBCDListFirstNodeGet(nullptr), nullptr);
  EXPECT_EQ(QLIBCDListNextNodeGet(nullptr), nullptr);
  EXPECT_EQ(QLIBCDListPrevNodeGet(nullptr), nullptr);
  EXPECT_EQ(QLIBCDListNodeDataGet(nullptr), nullptr);
  // This node belongs to no list, so it is released on its own.
  DListNode *n = QLIBCDListNodeAlloc();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->pData, nullptr);
  EXPECT_EQ(n->pNext, nullptr);
  QLIBCDListNodeFree(n);
  QLIBCDListFree(l);
}

TEST(DListModel, RandomOperationsMatchAStdList) {
  // The fixed seed repeats the same sequence on every run, so a failing step can be reproduced.
  std::mt19937 rng(99);
  reset_counts();
  DList *l = QLIBCDListAlloc(copy_text, free_text);
  std::list<std::string> model;
  // Each prepended original is released by the list without a matching copy_text call, so it has
  // to be added to the expected total.
  int prepends = 0;
  for (int step = 0; step < 5000; ++step) {
    std::string t = "t" + std::to_string(step);
    // 0 and 1 append, 2 prepends, 3 unlinks, 4 and 5 delete. Removals are skipped while the model
    // is empty.
    unsigned op = rng() % 6;
    if (op <= 1) {
      // The string's own buffer may be passed because Append leaves it alone. Prepend releases its
      // argument, so it gets a strdup copy below.
      ASSERT_EQ(QLIBCDListAppend(l, t.data()), 0);
      model.push_back(t);
    } else if (op == 2) {
      ASSERT_EQ(QLIBCDListPrepend(l, strdup(t.c_str())), 0);
      model.push_front(t);
      ++prepends;
    } else if (!model.empty()) {
      // A node somewhere in the list, found from either end.
      size_t at = rng() % model.size();
      DListNode *n = l->pHead;
      for (size_t i = 0; i < at; ++i) n = n->pNext;
      auto it = std::next(model.begin(), static_cast<long>(at));
      if (op == 3) {
        void *out = nullptr;
        ASSERT_EQ(QLIBCDListRemoveLink(l, n, &out), 0);
        ASSERT_EQ(*it, static_cast<const char *>(out));
        free_text(out);
      } else {
        ASSERT_EQ(QLIBCDListDelete(l, n), 0);
      }
      // Erased last, since the comparison above still reads the text through this iterator.
      model.erase(it);
    }
    ASSERT_EQ(l->nCount, static_cast<int>(model.size()));
    // The count is compared after each step, the links and texts only at steps 0, 250, 500 and so
    // on, and once more after the loop.
    if (step % 250 == 0) {
      ASSERT_TRUE(linked(l));
      ASSERT_EQ(forward(l), Strings(model.begin(), model.end()));
    }
  }
  EXPECT_TRUE(linked(l));
  EXPECT_EQ(forward(l), Strings(model.begin(), model.end()));
  QLIBCDListFree(l);
  // Every copy and every prepended original released exactly once.
  EXPECT_EQ(g_frees, g_copies + prepends);
}
