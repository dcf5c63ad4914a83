/*
 * Allocates a set block for the given slot and pool sizes, setting ERR_OUT_OF_MEMORY when none can
 * be had.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"
#include "container/detail/szhash.hpp"

QUON_UNIT("hashset_allocator");

SzHashSet *quon::szhash::set_block(int64_t nSlot, int64_t cbPool) noexcept {
  auto *s = allocate<SzHashSet>(nSlot, cbPool);
  if (s == nullptr) QUON_SET_ERR(ERR_OUT_OF_MEMORY);
  return s;
}

extern "C" QUON_API SzHashSet *QLIBCSzHashSetAllocator(int nSlot, int cbPool) {
  // Zero passes for either size; negative values are refused.
  QUON_REQUIRE(nSlot >= 0 && cbPool >= 0, nullptr);
  return quon::szhash::set_block(nSlot, cbPool);
}
