#include <quoncore/container.h>

#include "internal/error.hpp"
#include "container/detail/szhash.hpp"

QUON_UNIT("hash_allocator");

extern "C" QUON_API SzHash *QLIBCIHashAllocator(int nSlot, int cbPool) {
  QUON_REQUIRE(nSlot >= 0 && cbPool >= 0, nullptr);
  return quon::szhash::allocate<SzHash>(nSlot, cbPool, kQuonUnit);
}
