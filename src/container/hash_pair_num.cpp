/*
 * Returns the live pair count; a null table fails the parameter check and gives -1.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("hash_pair_num");

extern "C" QUON_API int QLIBCSzHashPairNum(const SzHash *pHash) {
  QUON_REQUIRE(pHash != nullptr, -1);
  return pHash->nPair;
}
