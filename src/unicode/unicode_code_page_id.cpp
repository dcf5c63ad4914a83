#include <quoncore/ext.h>

#include "internal/error.hpp"
#include "unicode/detail/convertor_cache.hpp"

QUON_UNIT("unicode_code_page_id");

extern "C" QUON_API int QUONCodePageId(const char *szName) {
  QUON_REQUIRE(szName != nullptr, -1);
  const int id = quon::uni::code_page_by_name(szName);
  if (id < 0) QUON_SET_ERR(ERR_KEY_NOT_FOUND);
  return id;
}
