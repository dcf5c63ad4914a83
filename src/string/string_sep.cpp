#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"
#include "string/detail/split_fields.hpp"

QUON_UNIT("string_sep");

extern "C" QUON_API int QLIBCStrSep(const char *szStr, const char *szDelim, SzList **ppList) {
  QUON_REQUIRE(ppList != nullptr, -1);
  QUON_REQUIRE(*ppList != nullptr, -1);
  QUON_REQUIRE(szStr != nullptr, -1);
  QUON_REQUIRE(szDelim != nullptr, -1);
  // Every delimiter byte ends a field: adjacent ones give empty fields.
  return quon::push_fields(kQuonUnit, szStr, ppList,
                           [&](char **cursor) { return ::strsep(cursor, szDelim); });
}
