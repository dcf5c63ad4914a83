/*
 * Lower-cases a string byte by byte, into szOut when one is given and over szSrc itself otherwise,
 * and returns the destination.
 */
#include <quoncore/str.h>

#include <cctype>
#include <cstring>

#include "internal/error.hpp"

QUON_UNIT("string_case_lower");

extern "C" QUON_API char *QLIBCStrCaseLower(char *szSrc, void *pReserved, char *szOut, int cbOut) {
  (void)pReserved;
  QUON_REQUIRE(szSrc != nullptr, nullptr);
  size_t len = std::strlen(szSrc);
  char *dest = szSrc;
  if (szOut != nullptr) {
    if (cbOut < 0 || static_cast<size_t>(cbOut) < len + 1) {
      QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
      return nullptr;
    }
    dest = szOut;
  }
  // tolower takes only unsigned char values or EOF, so bytes above 127 need the cast first.
  for (size_t i = 0; i < len; ++i)
    dest[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(szSrc[i])));
  dest[len] = '\0';
  return dest;
}
