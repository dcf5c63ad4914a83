/*
 * Puts a text at the head of a list by inserting it at index 0.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("list_insert");

extern "C" QUON_API int QLIBCSzListUnshift(SzList **ppList, const char *szText) {
  QUON_REQUIRE(ppList != nullptr && *ppList != nullptr && szText != nullptr, -1);
  return QLIBCSzListInsert(ppList, 0, szText);
}
