/*
 * Appends text to a heap string that grows on demand, with pointer and size both held by the
 * caller. A first call may pass a NULL buffer. The pair is updated only after an allocation
 * succeeds, so a failed call leaves both as they were.
 */
#include <quoncore/str.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "internal/checked.hpp"
#include "internal/error.hpp"

QUON_UNIT("string_cat");

extern "C" QUON_API int QLIBCStrCat(char **pszBuf, int *pcbAlloc, const char *szText) {
  QUON_REQUIRE(pszBuf != nullptr && pcbAlloc != nullptr, -1);
  if (szText == nullptr || *szText == '\0') return 0;

  const size_t textLen = std::strlen(szText);
  // Every size here must stay a 32-bit signed size.
  QUON_REQUIRE(textLen < static_cast<size_t>(INT_MAX) - 1024, -1);

  if (*pszBuf == nullptr || *pcbAlloc < 1) {
    size_t size = std::max<size_t>(textLen, 1023) + 1;
    // Zeroed memory makes the strnlen below find an empty string in a new buffer.
    char *fresh = static_cast<char *>(std::calloc(1, size));
    if (fresh == nullptr) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    *pszBuf = fresh;
    *pcbAlloc = static_cast<int>(size);
  }

  char *buf = *pszBuf;
  int size = *pcbAlloc;
  const size_t curLen = ::strnlen(buf, static_cast<size_t>(size));
  // A buffer without a terminator inside its size is not a string.
  QUON_REQUIRE(curLen < static_cast<size_t>(size), -1);

  // The terminator needs room too, hence <=: with size 1024, curLen 1020 and textLen 4, only 4
  // bytes are left for 5, and the buffer grows to 2048.
  if (static_cast<size_t>(size) - curLen <= textLen) {
    int grow = static_cast<int>(std::max<size_t>(textLen + 1, 1024));
    int newSize;
    if (quon::add_overflows(size, grow, &newSize)) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    char *grown = static_cast<char *>(std::realloc(buf, static_cast<size_t>(newSize)));
    if (grown == nullptr) {
      // The caller keeps the old buffer and its size.
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    *pszBuf = buf = grown;
    *pcbAlloc = newSize;
  }
  std::memcpy(buf + curLen, szText, textLen + 1);
  return 0;
}
