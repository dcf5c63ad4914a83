#include <quoncore/container.h>

#include <cstdlib>

#include "internal/error.hpp"
#include "internal/szhash.hpp"

QUON_UNIT("hash_allocator");

extern "C" QUON_API SzHash *QLIBCIHashAllocator(int nSlot, int cbPool) {
  QUON_REQUIRE(nSlot >= 0 && cbPool >= 0, nullptr);
  int64_t size = quon::szhash::block_size(nSlot, cbPool);
  auto *h = size < 0 ? nullptr : static_cast<SzHash *>(std::calloc(1, static_cast<size_t>(size)));
  if (h == nullptr) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  h->nPoolSize = h->nPoolFree = cbPool;
  h->nSlot = nSlot;
  h->pPoolNext = reinterpret_cast<char *>(&h->pair[nSlot]);
  return h;
}
