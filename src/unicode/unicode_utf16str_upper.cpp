/*
 * Uppercases UTF-16 text into a caller's buffer that must come from malloc, since it may be
 * reallocated.
 */
#include <quoncore/unicode.h>

#include <cstdlib>

#include "internal/error.hpp"
#include "unicode/detail/unicode_text.hpp"

QUON_UNIT("unicode_utf16str_upper");

extern "C" QUON_API int QLIBCUnicodeIUTF16StrUpper(const UChar *pusIn, UChar **ppusOut, int cchOut) {
  QUON_REQUIRE(ppusOut != nullptr && cchOut > 0 && pusIn != nullptr, -1);
  int32_t k = 0;
  int rc = quon::uni::upper_utf16(
      pusIn, *ppusOut, cchOut,
      [&](int32_t units) -> UChar * {
        auto *p = static_cast<UChar *>(std::realloc(*ppusOut, static_cast<size_t>(units) * sizeof(UChar)));
        // The old block may be gone by now, so the caller's pointer follows at once; after a
        // failed realloc it still holds the old block.
        if (p != nullptr) *ppusOut = p;
        return p;
      },
      &k);
  if (rc != 0) {
    QUON_SET_ERR(rc);
    return -1;
  }
  return k;
}
