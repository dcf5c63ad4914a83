/*
 * Undoes the colon escaping: "a;,b;;" becomes "a:b;" and the result is 4. A lone ';' cuts the text
 * there and still counts as success.
 */
#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"
#include "internal/within.hpp"

QUON_UNIT("string_decode_colon");

extern "C" QUON_API int QLIBCStrDecodeColon(const char *szSrc, char *szOut, int cchOut) {
  QUON_REQUIRE(szOut != nullptr && szSrc != nullptr && szOut != szSrc, -1);
  size_t len = std::strlen(szSrc);
  QUON_REQUIRE(!quon::within(szSrc, len + 1, szOut), -1);
  // The encoded length is what must fit, although decoding can only shorten the text.
  if (cchOut < 0 || len > static_cast<size_t>(cchOut)) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) {
    char c = szSrc[i];
    if (c == ';') {
      // Only ";," and ";;" are escapes; anything else ends the text.
      char next = szSrc[i + 1];
      if (next == ',') c = ':';
      else if (next == ';') c = ';';
      else break;
      ++i;
    }
    szOut[n++] = c;
  }
  szOut[n] = '\0';
  return static_cast<int>(n);
}
