// Guards where failures found by shared helpers are recorded: the unit the
// caller called, at a line of that unit's source holding the failing check.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <climits>
#include <functional>
#include <string>

#include "quon_test.hpp"

using quon_test::source_line;

namespace {

SzList *sorted_list(int mode, std::initializer_list<const char *> items) {
  SzList *l = QLIBCSzListAlloc(256);
  for (const char *t : items) QLIBCSzListPush(&l, t);
  l->fMode = mode;
  return l;
}

TEST(RecordedLine, HelperFailuresNameTheCalledUnitAndItsCheck) {
  SzList *a = sorted_list(SZLIST_SORT_STRCMP, {"a", "b"});
  SzList *b = sorted_list(SZLIST_SORT_CASELESS, {"a"});
  SzList *plain = sorted_list(0, {"x"});
  DList *broken = QLIBCDListAlloc(nullptr, nullptr);
  broken->nCount = 1;  // a count without ends
  SzHash *h = QLIBCSzHashAlloc(0);
  int data = 0;

  struct Case {
    const char *what;
    std::function<bool()> fails;
    int code;
    const char *unit;
    const char *source;
    const char *check;  // text the recorded line holds
  } cases[] = {
      {"bad flag word", [&] { return QLIBCSzListAnd(plain, plain, 7) == nullptr; },
       ERR_BAD_PARAMETER, "list_and", "src/container/list_and.cpp", "prepare("},
      {"modes differ", [&] { return QLIBCSzListAnd(a, b, SZLIST_RESULT_NEW) == nullptr; },
       ERR_BAD_PARAMETER, "list_and", "src/container/list_and.cpp", "prepare("},
      {"union, bad flag word", [&] { return QLIBCSzListOr(&plain, plain, 3) == nullptr; },
       ERR_BAD_PARAMETER, "list_or", "src/container/list_or.cpp", "prepare("},
      {"difference, no B", [&] { return QLIBCSzListSub(plain, nullptr, 0) == nullptr; },
       ERR_BAD_PARAMETER, "list_sub", "src/container/list_sub.cpp", "prepare("},
      {"append, list without ends", [&] { return QLIBCDListAppend(broken, &data) == -1; },
       ERR_BAD_PARAMETER, "dlist_append", "src/container/dlist_append.cpp", "insert("},
      {"prepend, list without ends", [&] { return QLIBCDListPrepend(broken, &data) == -1; },
       ERR_BAD_PARAMETER, "dlist_prepend", "src/container/dlist_prepend.cpp", "insert("},
      // Growth past 32 bits is the allocator's failure, recorded in its unit.
      {"table growth past 32 bits", [&] { return QLIBCICheckSpace(h, INT_MAX) == nullptr; },
       ERR_OUT_OF_MEMORY, "hash_allocator", "src/container/hash_allocator.cpp", "nullptr"},
      {"set block past 32 bits",
       [&] { return QLIBCSzHashSetAllocator(INT_MAX, INT_MAX) == nullptr; }, ERR_OUT_OF_MEMORY,
       "hashset_allocator", "src/container/hashset_allocator.cpp", "nullptr"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QLIBCErrSetEx(0, nullptr, 0);
    ASSERT_TRUE(c.fails());
    EXPECT_EQ(QLIBCErrGet(), c.code);
    ASSERT_NE(QLIBCErrorGetFile(), nullptr);
    EXPECT_STREQ(QLIBCErrorGetFile(), c.unit);
    const std::string line = source_line(c.source, QLIBCErrorGetLine());
    EXPECT_NE(line.find(c.check), std::string::npos) << "line " << QLIBCErrorGetLine() << ": " << line;
    // A check, not a declaration or a comment.
    EXPECT_NE(line.find("if ("), std::string::npos) << line;
  }
  broken->nCount = 0;
  QLIBCDListFree(broken);
  QLIBCSzHashFree(h);
  QLIBCSzListFree(a);
  QLIBCSzListFree(b);
  QLIBCSzListFree(plain);
}

}  // namespace
