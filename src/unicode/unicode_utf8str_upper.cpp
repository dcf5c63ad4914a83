/*
 * Upper-cases a UTF-8 string by way of UTF-16, each step running only while the earlier ones
 * returned 0, so the first failure's code is the one recorded.
 */
#include <quoncore/unicode.h>

#include <cstring>

#include "internal/error.hpp"
#include "unicode/detail/unicode_text.hpp"

QUON_UNIT("unicode_utf8str_upper");

extern "C" QUON_API int QLIBCUnicodeUTF8StrUpper(const char *szIn, char *szOut, int cbOut) {
  QUON_REQUIRE(szIn != nullptr, -1);
  QUON_REQUIRE(!quon::uni::bad_output(szOut, cbOut), -1);
  if (szIn[0] == '\0') {
    // With cbOut 0 there is no room even for the terminator, so szOut stays untouched.
    if (cbOut != 0) szOut[0] = '\0';
    return 0;
  }
  quon::uni::U16Buf text, upper;
  quon::uni::U8Buf out;
  int32_t u = 0, k = 0, L = 0;
  int rc = quon::uni::utf8_to_utf16(szIn, std::strlen(szIn), text, &u);
  if (rc == 0) rc = quon::uni::upper_utf16(text.data(), u, upper, &k);
  if (rc == 0) rc = quon::uni::utf16_to_utf8(upper.data(), k, out, &L);
  if (rc != 0) {
    QUON_SET_ERR(rc);
    return -1;
  }
  return quon::uni::deliver(out.data(), L, szOut, cbOut);
}
