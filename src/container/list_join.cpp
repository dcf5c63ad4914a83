/*
 * Joins all items into one string with a separator between them, in a heap buffer that the caller
 * owns and that grows on demand. A first pass measures the items and sums the need, and a second
 * copies them, so the buffer is resized at most once.
 */
#include <quoncore/container.h>
#include <quoncore/str.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("list_join");

extern "C" QUON_API int QLIBCSzListJoin(const SzList *pList, const char *szSep, char **ppszBuf,
                                        int *pcbBuf) {
  if (szSep == nullptr || ppszBuf == nullptr || pList == nullptr || *ppszBuf == nullptr ||
      pcbBuf == nullptr || *pcbBuf < 0) {
    QUON_LOG(LOG_ERR, "Parameter error");
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // An empty list leaves the buffer untouched, so no terminator is written.
  if (pList->nItem == 0) return 0;
  quon::MallocPtr<int> lengths(
      static_cast<int *>(std::calloc(static_cast<size_t>(pList->nItem), sizeof(int))));
  if (!lengths) {
    QUON_LOG(LOG_ERR, "Out of memory!!");
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  // Every item is written with a separator after it; the last one is cut
  // off afterwards. The need must fit the 32-bit size the caller keeps.
  size_t sepLen = std::strlen(szSep);
  // Starts at 1 for the terminator: a and bb with a one-byte separator need 1 + 2 + 3 = 6.
  int64_t need = 1;
  for (int i = 0; i < pList->nItem; ++i) {
    int64_t each = static_cast<int64_t>(std::strlen(pList->pszItem[i])) + static_cast<int64_t>(sepLen);
    need += each;
    // Tested at each item, so the cast of its length to int below cannot overflow.
    if (need > INT32_MAX) {
      QUON_LOG(LOG_ERR, "Out of memory!!");
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    lengths.get()[i] = static_cast<int>(each);
  }
  if (*pcbBuf < need) {
    *ppszBuf = static_cast<char *>(reallocf(*ppszBuf, static_cast<size_t>(need)));
    if (*ppszBuf == nullptr) {
      // reallocf has released the old buffer: the caller holds nothing now.
      *pcbBuf = 0;
      QUON_LOG(LOG_ERR, "Out of memory!!");
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    *pcbBuf = static_cast<int>(need);
  }
  char *buf = *ppszBuf;
  // Clears the full buffer size, not just the bytes about to be used.
  std::memset(buf, 0, static_cast<size_t>(*pcbBuf));
  char *out = buf;
  for (int i = 0; i < pList->nItem; ++i) {
    size_t len = static_cast<size_t>(lengths.get()[i]) - sepLen;
    std::memcpy(out, pList->pszItem[i], len);
    std::memcpy(out + len, szSep, sepLen);
    out += lengths.get()[i];
  }
  // Steps back over the last separator and ends the string there, so "a,bb," becomes "a,bb".
  out[-static_cast<ptrdiff_t>(sepLen)] = '\0';
  // Counts the terminator and the separator that was cut off: "a,bb" returns 6, not 4.
  return static_cast<int>(need);
}
