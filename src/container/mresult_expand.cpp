#include <quoncore/container.h>
#include <quoncore/str.h>

#include <algorithm>
#include <cstdlib>

#include "internal/error.hpp"
#include "container/detail/mresult.hpp"

QUON_UNIT("mresult_expand");

extern "C" QUON_API MResult *QLIBCMResultExpand(MResult *pMResult, uint64_t cbSize) {
  QUON_CHECK_ARG(((void *)0) != pMResult, nullptr);
  using quon::mresult::grown_size;
  // Never smaller than the items the record already holds: a shrunken block
  // would leave them (and the header) outside it.
  uint64_t size = 0, held = 0, floor = 0;
  bool fits = grown_size(cbSize, &size) && quon::mresult::need_of(pMResult->nItems, &held) &&
              grown_size(held, &floor);
  if (!fits) {
    std::free(pMResult);
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  size = std::max(size, floor);
  auto *r = static_cast<MResult *>(reallocf(pMResult, size));
  if (r == nullptr) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  r->cbAlloc = size;
  return r;
}
