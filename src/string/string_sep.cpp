/*
 * Splits a string into the caller's existing list and returns the count filled in by push_fields,
 * or -1. Each character of szDelim is a delimiter by itself.
 */
#include <quoncore/str.h>

#include <cstring>

#include "internal/outcome.hpp"
#include "string/detail/split_fields.hpp"

QUON_UNIT("string_sep");

extern "C" QUON_API int QLIBCStrSep(const char *szStr, const char *szDelim, SzList **ppList) {
  QUON_REQUIRE(ppList != nullptr, -1);
  QUON_REQUIRE(*ppList != nullptr, -1);
  QUON_REQUIRE(szStr != nullptr, -1);
  QUON_REQUIRE(szDelim != nullptr, -1);
  // Every delimiter byte ends a field: adjacent ones give empty fields.
  int count = 0;
  // strsep sets the cursor to NULL after the last field.
  const auto next = [&](char **cursor) { return ::strsep(cursor, szDelim); };
  if (const int o = quon::push_fields(szStr, ppList, next, &count)) QUON_FAIL_WITH(o, -1);
  return count;
}
