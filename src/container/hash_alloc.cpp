/*
 * Makes a table with the initial slot count, raising a pool request below kMinPool to that
 * minimum.
 */
#include <quoncore/container.h>

#include "container/detail/szhash.hpp"

extern "C" QUON_API SzHash *QLIBCSzHashAlloc(int cbPool) {
  using namespace quon::szhash;
  return QLIBCIHashAllocator(kInitialSlots, cbPool < kMinPool ? kMinPool : cbPool);
}
