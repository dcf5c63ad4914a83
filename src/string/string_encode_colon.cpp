#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"
#include "internal/within.hpp"

QUON_UNIT("string_encode_colon");

extern "C" QUON_API int QLIBCStrEncodeColon(const char *szSrc, char *szOut, int cchOut) {
  QUON_REQUIRE(szOut != nullptr && szSrc != nullptr && szOut != szSrc, -1);
  size_t len = std::strlen(szSrc);
  // Writing into the source would change the text being read.
  QUON_REQUIRE(!quon::within(szSrc, len + 1, szOut), -1);
  if (cchOut < 0) {
    // Room for no byte at all, not even the terminator.
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  const size_t cap = static_cast<size_t>(cchOut);
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) {
    const char c = szSrc[i];
    const bool esc = (c == ':' || c == ';');
    if (n + (esc ? 2 : 1) > cap) {
      QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
      return -1;
    }
    if (esc) {
      szOut[n++] = ';';
      szOut[n++] = (c == ':') ? ',' : ';';
    } else {
      szOut[n++] = c;
    }
  }
  szOut[n] = '\0';
  return static_cast<int>(n);
}
