/*
 * Allocates a zeroed record and notes its size in cbAlloc, which QLIBCMResultInit compares with
 * its need before growing the block.
 */
#include <quoncore/container.h>

#include <cstdlib>

#include "internal/error.hpp"
#include "container/detail/mresult.hpp"

QUON_UNIT("mresult_alloc");

extern "C" QUON_API MResult *QLIBCMResultAlloc(void) {
  auto *r = static_cast<MResult *>(std::calloc(1, quon::mresult::kInitialBytes));
  if (r == nullptr) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  r->cbAlloc = quon::mresult::kInitialBytes;
  return r;
}
