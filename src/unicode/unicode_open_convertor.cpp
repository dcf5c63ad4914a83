/*
 * Looks up the converter for a page number in the cache; a null from there is reported as
 * ERR_OPEN_FAILED.
 */
#include <quoncore/unicode.h>

#include "unicode/detail/convertor_cache.hpp"
#include "internal/error.hpp"

QUON_UNIT("unicode_open_convertor");

extern "C" QUON_API UConverter *QLIBCUnicodeIOpenConvertor(unsigned int uCodePage) {
  QUON_REQUIRE(uCodePage < QUON_CODEPAGE_COUNT, nullptr);
  UConverter *c = quon::uni::cached_convertor(uCodePage);
  if (c == nullptr) QUON_SET_ERR(ERR_OPEN_FAILED);
  return c;
}
