#include <quoncore/container.h>

#include <cstdlib>

extern "C" QUON_API SzHash *QLIBCQLIBIReSizeHash(SzHash *pHash, int nSlot, int cbPool) {
  SzHash *grown = QLIBCIHashAllocator(nSlot, cbPool);
  if (grown == nullptr) return nullptr;
  if (QLIBCCopyHash(pHash, grown) != 0) {
    std::free(grown);
    return nullptr;
  }
  std::free(pHash);
  return grown;
}
