// Guards where failures found by helpers are recorded, across the families
// (containers, store, processes, settings, strings): the unit the caller
// called, at the line of that unit's source holding the failing check.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <cwchar>

#include "quon_test.hpp"

using quon_test::line_holding;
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
  quon_test::TempDir dir;
  const std::string notStore = dir.file("not_a_store.db");

  struct Case {
    const char *what;
    std::function<bool()> fails;
    int code;
    const char *unit;
    const char *source;
    const char *check;  // text only the recording check's line holds
  } cases[] = {
      {"bad flag word", [&] { return QLIBCSzListAnd(plain, plain, 7) == nullptr; },
       ERR_BAD_PARAMETER, "list_and", "src/container/list_and.cpp", "if (const int o = prepare("},
      {"modes differ", [&] { return QLIBCSzListAnd(a, b, SZLIST_RESULT_NEW) == nullptr; },
       ERR_BAD_PARAMETER, "list_and", "src/container/list_and.cpp", "if (const int o = prepare("},
      {"union, bad flag word", [&] { return QLIBCSzListOr(&plain, plain, 3) == nullptr; },
       ERR_BAD_PARAMETER, "list_or", "src/container/list_or.cpp", "if (const int o = prepare("},
      {"difference, no B", [&] { return QLIBCSzListSub(plain, nullptr, 0) == nullptr; },
       ERR_BAD_PARAMETER, "list_sub", "src/container/list_sub.cpp", "if (const int o = prepare("},
      {"append, list without ends", [&] { return QLIBCDListAppend(broken, &data) == -1; },
       ERR_BAD_PARAMETER, "dlist_append", "src/container/dlist_append.cpp", "if (const int o = quon::dlist::insert("},
      {"prepend, list without ends", [&] { return QLIBCDListPrepend(broken, &data) == -1; },
       ERR_BAD_PARAMETER, "dlist_prepend", "src/container/dlist_prepend.cpp", "if (const int o = quon::dlist::insert("},
      // Growth past 32 bits is the allocator's failure, recorded in its unit.
      {"table growth past 32 bits", [&] { return QLIBCICheckSpace(h, INT_MAX) == nullptr; },
       ERR_OUT_OF_MEMORY, "hash_allocator", "src/container/hash_allocator.cpp", "if (t == nullptr) QUON_SET_ERR("},
      {"set block past 32 bits",
       [&] { return QLIBCSzHashSetAllocator(INT_MAX, INT_MAX) == nullptr; }, ERR_OUT_OF_MEMORY,
       "hashset_allocator", "src/container/hashset_allocator.cpp", "if (s == nullptr) QUON_SET_ERR("},
      // The store's damage helper judges a file that is no store.
      {"store: not a store",
       [&] {
         quon_test::write_file(notStore, "not a store at all, just text that is long enough\n");
         return QLIBCBdbOpen(notStore.c_str(), O_RDONLY, 0) == nullptr;
       },
       ERR_DB_OPEN_FAILED, "bdb_open", "src/bdb/bdb_open.cpp", "QUON_SET_ERR(ERR_DB_OPEN_FAILED)"},
      // The program runner's path search finds nothing.
      {"run: program not on the path",
       [&] {
         char name[] = "no-such-program-here";
         char *argv[] = {name, nullptr};
         QuonRunResult r;
         return QUONProcRun(argv, nullptr, QUON_RUN_SEARCH_PATH, 0, nullptr, 0, nullptr, 0, &r) == -1;
       },
       ERR_NO_SUCH_FILE, "proc_run", "src/proc/proc_run.cpp", "quon::run::run_argv("},
      // The pair rule refuses a key with a line break before the lock.
      {"info file: key with a line break", [] { return QLIBCINFOSetKeyValue("a\nb", "v") == -1; },
       ERR_BAD_PARAMETER, "conf_info_set_key_value", "src/conf/conf_info_set_key_value.cpp",
       "QUON_FAIL_WITH(e, -1)"},
      // The formatter fails: a wide character the C locale cannot write.
      {"get: format fails", [] { return QLIBCStrGet("%ls", L"\u00e9") == nullptr; }, ERR_FORMAT_FAILED,
       "string_get_set", "src/string/string_get.cpp", "if (e != 0) QUON_FAIL_WITH("},
      {"get into a buffer: format fails",
       [] {
         size_t size = 8;
         char *buf = static_cast<char *>(std::malloc(size));
         // A failed format releases the buffer.
         return QLIBCStrGetEx(buf, &size, nullptr, "%ls", L"\u00e9") == nullptr;
       },
       ERR_FORMAT_FAILED, "string_get_set", "src/string/string_get_ex.cpp", "if (e != 0) QUON_FAIL_WITH("},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QLIBCErrSetEx(0, nullptr, 0);
    ASSERT_TRUE(c.fails());
    EXPECT_EQ(QLIBCErrGet(), c.code);
    ASSERT_NE(QLIBCErrorGetFile(), nullptr);
    EXPECT_STREQ(QLIBCErrorGetFile(), c.unit);
    const int want = line_holding(c.source, c.check);
    ASSERT_GT(want, 0) << c.source << " has no single line holding " << c.check;
    EXPECT_EQ(QLIBCErrorGetLine(), want) << source_line(c.source, QLIBCErrorGetLine());
  }
  broken->nCount = 0;
  QLIBCDListFree(broken);
  QLIBCSzHashFree(h);
  QLIBCSzListFree(a);
  QLIBCSzListFree(b);
  QLIBCSzListFree(plain);
}

}  // namespace
