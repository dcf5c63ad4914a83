/*
 * Allocates an empty set with kInitialSlots slots, raising a pool request below kMinPool.
 */
#include <quoncore/container.h>

#include "container/detail/szhash.hpp"

extern "C" QUON_API SzHashSet *QLIBCSzHashSetAlloc(int cbPool) {
  using namespace quon::szhash;
  return QLIBCSzHashSetAllocator(kInitialSlots, cbPool < kMinPool ? kMinPool : cbPool);
}
