/*
 * Counts code points, not bytes or UTF-16 units: the text is converted to UTF-16, where
 * u_countChar32 takes a surrogate pair as one.
 */
#include <quoncore/unicode.h>

#include <cstring>

#include "internal/error.hpp"
#include "unicode/detail/unicode_text.hpp"

QUON_UNIT("unicode_utf8str_count_char");

extern "C" QUON_API int QLIBCUnicodeUTF8StrCountChar(const char *szIn) {
  QUON_REQUIRE(szIn != nullptr, -1);
  quon::uni::U16Buf text;
  int32_t u = 0;
  int rc = quon::uni::utf8_to_utf16(szIn, std::strlen(szIn), text, &u);
  if (rc != 0) {
    QUON_SET_ERR(rc);
    return -1;
  }
  return u_countChar32(text.data(), u);
}
