#include <quoncore/unicode.h>

#include "internal/error.hpp"
#include "unicode/detail/unicode_collate.hpp"

QUON_UNIT("unicode_utf8str_cmp");

extern "C" QUON_API int QLIBCUnicodeUTF8StrCmp(const char *szLeft, const char *szRight) {
  QUON_REQUIRE(szLeft != nullptr && szRight != nullptr, -2);
  UCollator *coll = quon::uni::system_collator();
  if (coll == nullptr) return -2;
  int err = 0;
  int order = quon::uni::collate_utf8(coll, szLeft, szRight, &err);
  if (order == -2) QUON_SET_ERR(err);
  return order;
}
