/*
 * Allocates a table block from a slot count and a pool size, recording an error on failure. The
 * internal form takes 64-bit sizes, so a growth sum reaches the allocator untruncated.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"
#include "container/detail/szhash.hpp"

QUON_UNIT("hash_allocator");

SzHash *quon::szhash::hash_block(int64_t nSlot, int64_t cbPool) noexcept {
  auto *t = allocate<SzHash>(nSlot, cbPool);
  if (t == nullptr) QUON_SET_ERR(ERR_OUT_OF_MEMORY);
  return t;
}

extern "C" QUON_API SzHash *QLIBCIHashAllocator(int nSlot, int cbPool) {
  QUON_REQUIRE(nSlot >= 0 && cbPool >= 0, nullptr);
  return quon::szhash::hash_block(nSlot, cbPool);
}
