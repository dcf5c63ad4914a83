/*
 * Splits a string into the caller's existing list through QLIBCStrTokIndex, which skips empty
 * fields: "a,,b" cut at "," yields just "a" and "b".
 */
#include <quoncore/str.h>

#include "internal/error.hpp"
#include "string/detail/split_fields.hpp"

QUON_UNIT("string_tok");

extern "C" QUON_API int QLIBCStrTok(const char *szStr, const char *szDelim, SzList **ppList) {
  QUON_REQUIRE(szDelim != nullptr, -1);
  QUON_REQUIRE(ppList != nullptr, -1);
  QUON_REQUIRE(szStr != nullptr, -1);
  QUON_REQUIRE(*ppList != nullptr, -1);
  return quon::push_fields(kQuonUnit, szStr, ppList,
                           [&](char **cursor) { return QLIBCStrTokIndex(cursor, szDelim); });
}
