#include <quoncore/container.h>

#include "internal/error.hpp"
#include "container/detail/szhash.hpp"

QUON_UNIT("hashset_allocator");

extern "C" QUON_API SzHashSet *QLIBCSzHashSetAllocator(int nSlot, int cbPool) {
  QUON_REQUIRE(nSlot >= 0 && cbPool >= 0, nullptr);
  return quon::szhash::allocate<SzHashSet>(nSlot, cbPool, kQuonUnit);
}
