/*
 * Moves a table into a new block of the given sizes. Success frees the old block, so pointers into
 * it die; failure leaves the old table intact and still the caller's.
 */
#include <quoncore/container.h>

#include <cstdlib>

#include "container/detail/szhash.hpp"

SzHash *quon::szhash::resize(SzHash *pHash, int64_t nSlot, int64_t cbPool) noexcept {
  SzHash *grown = hash_block(nSlot, cbPool);
  if (grown == nullptr) return nullptr;
  if (QLIBCCopyHash(pHash, grown) != 0) {
    std::free(grown);
    return nullptr;
  }
  std::free(pHash);
  return grown;
}

extern "C" QUON_API SzHash *QLIBCQLIBIReSizeHash(SzHash *pHash, int nSlot, int cbPool) {
  return quon::szhash::resize(pHash, nSlot, cbPool);
}
