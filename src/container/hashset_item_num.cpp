/*
 * Returns the count of live keys, or -1 for a null set.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("hashset_item_num");

extern "C" QUON_API int QLIBCSzHashSetItemNum(const SzHashSet *pSet) {
  QUON_REQUIRE(pSet != nullptr, -1);
  return pSet->nKey;
}
