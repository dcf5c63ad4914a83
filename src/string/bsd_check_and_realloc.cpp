/*
 * Ensures a heap block holds at least cbNeed bytes, growing to exactly that size and never
 * shrinking.
 */
#include <quoncore/str.h>

#include <cerrno>
#include <cstdlib>
#include <sys/types.h>

#include "internal/error.hpp"

QUON_UNIT("bsd_check_and_realloc");

extern "C" QUON_API int QLIBCCheckAndRealloc(void **ppData, size_t *pcbAlloc, size_t cbNeed) {
  QUON_REQUIRE(ppData != nullptr && pcbAlloc != nullptr && cbNeed != 0, -1);

  // With no block yet, the incoming *pcbAlloc is ignored; the new block is zeroed, unlike bytes
  // added by growth below.
  if (*ppData == nullptr) {
    void *fresh = std::calloc(1, cbNeed);
    if (fresh == nullptr) {
      int e = errno;
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      // Restored so that %m in the log names the allocation failure.
      errno = e;
      QUON_LOG(LOG_ERR, "NULL == *ppData, NULL == malloc(%zd). errno=%d/%m", static_cast<ssize_t>(cbNeed), e);
      return -1;
    }
    *ppData = fresh;
    *pcbAlloc = cbNeed;
    return 0;
  }
  QUON_REQUIRE(*pcbAlloc != 0, -1);
  if (*pcbAlloc >= cbNeed) return 0;

  // On failure reallocf frees the old block, so the caller's pointer must be cleared.
  void *grown = reallocf(*ppData, cbNeed);
  if (grown == nullptr) {
    int e = errno;
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    errno = e;
    QUON_LOG(LOG_ERR, "NULL != *ppData, cbNeed=[%zd] > *pcbAlloc=[%zd]. errno=%d/%m", static_cast<ssize_t>(cbNeed),
             static_cast<ssize_t>(*pcbAlloc), e);
    *ppData = nullptr;
    return -1;
  }
  *ppData = grown;
  *pcbAlloc = cbNeed;
  return 0;
}
