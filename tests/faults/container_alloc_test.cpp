// Every allocation of the container operations fails in turn: each run
// reports its documented code (or still succeeds), the container the caller
// holds stays valid, and nothing leaks.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fault_driver.hpp"
#include "quon_test.hpp"

using quon_fault::expect_clean_failures;

namespace {

std::string key(int i) { return "key-" + std::to_string(i); }

// A list of n items, or NULL; the caller frees it.
SzList *list_of(int n, int mode = 0) {
  SzList *l = QLIBCSzListAlloc(0);
  if (l == nullptr) return nullptr;
  QLIBCSzListSortItems(l, mode);
  for (int i = 0; i < n; ++i)
    if (QLIBCSzListPush(&l, key(i).c_str()) < 0) {
      QLIBCSzListFree(l);
      return nullptr;
    }
  return l;
}

}  // namespace

TEST(AllocationFailure, ListsAndTheirAlgebra) {
  expect_clean_failures("QLIBCSzListPush", [] {
    SzList *l = list_of(300);
    bool ok = l != nullptr && l->nItem == 300 && std::strcmp(l->pszItem[299], "key-299") == 0;
    QLIBCSzListFree(l);
    return ok;
  });
  for (int mode : {0, SZLIST_SORT_STRCMP}) {
    expect_clean_failures("QLIBCSzListOr", [mode] {
      SzList *a = list_of(40, mode), *b = list_of(80, mode);
      bool ok = a && b;
      SzList *n = ok ? QLIBCSzListOr(&a, b, SZLIST_RESULT_NEW) : nullptr;
      ok = ok && n != nullptr && n->nItem == 80;
      QLIBCSzListFree(n);
      // In place: A grows while it takes B's items, and stays the caller's.
      ok = ok && QLIBCSzListOr(&a, b, 0) == a && a->nItem == 80;
      QLIBCSzListFree(a);
      QLIBCSzListFree(b);
      return ok;
    });
    expect_clean_failures("QLIBCSzListAnd and QLIBCSzListSub", [mode] {
      SzList *a = list_of(60, mode), *b = list_of(30, mode);
      bool ok = a && b;
      SzList *x = ok ? QLIBCSzListAnd(a, b, SZLIST_RESULT_NEW) : nullptr;
      ok = ok && x != nullptr && x->nItem == 30;
      SzList *y = ok ? QLIBCSzListSub(a, b, SZLIST_RESULT_NEW) : nullptr;
      ok = ok && y != nullptr && y->nItem == 30;
      QLIBCSzListFree(x);
      QLIBCSzListFree(y);
      QLIBCSzListFree(a);
      QLIBCSzListFree(b);
      return ok;
    });
  }
  expect_clean_failures("QLIBCSzListJoin", [] {
    SzList *l = list_of(50);
    // The starting buffer comes from the library too, so that its failure
    // is reported like the others.
    int size = 4;
    char *buf = QLIBCStrGet("%s", "abc");
    bool ok = l && buf && QLIBCSzListJoin(l, ", ", &buf, &size) > 0 && std::strncmp(buf, "key-0, key-1", 12) == 0;
    std::free(buf);  // NULL after a failed growth: reallocf released it
    QLIBCSzListFree(l);
    return ok;
  });
  // Texts are made outside the operations: only the library's allocations fail.
  std::string text;
  for (int i = 0; i < 100; ++i) text += key(i) + ",";
  expect_clean_failures("QLIBCStrSep", [&] {
    SzList *l = QLIBCSzListAlloc(0);
    bool ok = l && QLIBCStrSep(text.c_str(), ",", &l) == 101 && QLIBCStrTok(text.c_str(), ",", &l) == 100 &&
              QLIBCStrSepPair("k = v", &l) == 0 && l->nItem == 203;
    QLIBCSzListFree(l);
    return ok;
  });
}

TEST(AllocationFailure, HashTablesAndSets) {
  const std::string longValue(3000, 'v');
  expect_clean_failures("QLIBCSzHashSetValue", [&] {
    SzHash *h = QLIBCSzHashAlloc(0);
    bool ok = h != nullptr;
    for (int i = 0; ok && i < 200; ++i) ok = QLIBCSzHashSetValue(&h, key(i).c_str(), "value") >= 0;
    ok = ok && QLIBCSzHashSetValue(&h, "key-7", longValue.c_str()) >= 0;
    ok = ok && QLIBCSzHashPairNum(h) == 200 && std::strlen(QLIBCSzHashGetValue(h, "key-7")) == 3000;
    SzList *keys = QLIBCSzListAlloc(0);
    ok = ok && keys && QLIBCSzHashEnumKey(h, &keys) == 200;
    QLIBCSzListFree(keys);
    QLIBCSzHashFree(h);
    return ok;
  });
  expect_clean_failures("QLIBCSzHashSetAdd", [] {
    SzHashSet *s = QLIBCSzHashSetAlloc(0);
    bool ok = s != nullptr;
    for (int i = 0; ok && i < 200; ++i) ok = QLIBCSzHashSetAdd(&s, key(i).c_str()) == 0;
    SzList *keys = QLIBCSzListAlloc(0);
    ok = ok && keys && QLIBCSzHashSetToList(s, &keys) == 0 && keys->nItem == 200;
    QLIBCSzListFree(keys);
    QLIBCSzHashSetFree(s);
    return ok;
  });
}

TEST(AllocationFailure, LinkedListsAndResults) {
  // The linked list reports exhausted memory as ERR_BUFFER_TOO_SMALL.
  expect_clean_failures(
      "QLIBCDListAppend",
      [] {
        DList *l = QLIBCDListAlloc(nullptr, nullptr);
        static char data[] = "d";
        bool ok = l != nullptr;
        for (int i = 0; ok && i < 20; ++i) ok = (i % 2 ? QLIBCDListAppend(l, data) : QLIBCDListPrepend(l, data)) == 0;
        ok = ok && l->nCount == 20;
        if (l) QLIBCDListFree(l);
        return ok;
      },
      {ERR_BUFFER_TOO_SMALL});
  expect_clean_failures("QLIBCMResultInit", [] {
    MResult *r = QLIBCMResultAlloc();
    r = r ? QLIBCMResultInit(r, 1000, 0) : nullptr;  // a failed growth has released the record
    bool ok = r != nullptr && QLIBCMResultCoreSuccess(r) == 1;
    QLIBCMResultFree(r);
    return ok;
  });
}
