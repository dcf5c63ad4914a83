/*
 * Joins the non-NULL entries of an array into a caller-held heap buffer, replacing what it held. A
 * first pass measures the pieces, the buffer is enlarged once if needed, and a second pass copies
 * by the saved lengths.
 */
#include <quoncore/str.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "internal/checked.hpp"
#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("string_join");

extern "C" QUON_API int QLIBCStrJoin(char *const *rgsz, int cItems, const char *szSep,
                                     char **pszBuf, int *pcbAlloc) {
  if (rgsz == nullptr || cItems < 1 || szSep == nullptr || pszBuf == nullptr ||
      pcbAlloc == nullptr || (*pszBuf != nullptr && *pcbAlloc < 1)) {
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    QUON_LOG(LOG_ERR, "Bad parameters!!");
    return -1;
  }

  quon::MallocPtr<int> lengths(static_cast<int *>(std::calloc(static_cast<size_t>(cItems), sizeof(int))));
  if (!lengths) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    QUON_LOG(LOG_ERR, "Out of memory!!");
    return -1;
  }

  const size_t sepLen = std::strlen(szSep);
  size_t sum = 0;
  for (int i = 0; i < cItems; ++i) {
    if (rgsz[i] == nullptr) continue;  // no separator for a missing entry
    size_t piece = std::strlen(rgsz[i]) + sepLen;
    // Keeping the sum below INT_MAX leaves room for the terminator, so sum + 1 still fits an int.
    if (quon::add_overflows(sum, piece, &sum) || sum >= static_cast<size_t>(INT_MAX)) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      QUON_LOG(LOG_ERR, "Out of memory!!");
      return -1;
    }
    lengths.get()[i] = static_cast<int>(piece);
  }
  if (sum == 0) {
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    QUON_LOG(LOG_ERR, "The input array is empty!!");
    return -1;
  }

  // The separator after the last item is counted too: "a", NULL, "bc" with ", " give 3 + 4 = 7, so
  // need is 8, though the final text has 5 characters.
  const int need = static_cast<int>(sum + 1);
  if (*pszBuf == nullptr || *pcbAlloc < need) {
    // reallocf frees the old block on failure, so *pszBuf must take the NULL or it would dangle.
    char *grown = static_cast<char *>(reallocf(*pszBuf, static_cast<size_t>(need)));
    *pszBuf = grown;
    if (grown == nullptr) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      QUON_LOG(LOG_ERR, "Out of memory!!");
      return -1;
    }
    *pcbAlloc = need;
  }

  char *buf = *pszBuf;
  std::memset(buf, 0, static_cast<size_t>(*pcbAlloc));
  size_t at = 0;
  for (int i = 0; i < cItems; ++i) {
    if (rgsz[i] == nullptr) continue;
    size_t itemLen = static_cast<size_t>(lengths.get()[i]) - sepLen;
    std::memcpy(buf + at, rgsz[i], itemLen);
    std::memcpy(buf + at + itemLen, szSep, sepLen);
    at += itemLen + sepLen;
  }
  // The last separator is cut off.
  buf[at - sepLen] = '\0';
  return 0;
}
