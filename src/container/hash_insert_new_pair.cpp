#include <quoncore/container.h>

#include <cstring>

#include "container/detail/szhash.hpp"

extern "C" QUON_API SzHash *QLIBCInsertNewPair(SzHash *pHash, const char *szKey,
                                               const char *szValue, int *pIdx) {
  // A pair past 32 bits asks for a pool the allocator refuses.
  const auto need = static_cast<int64_t>(std::strlen(szKey) + 1 + std::strlen(szValue) + 1);
  SzHash *h = quon::szhash::check_space(pHash, need);
  if (h == nullptr) return nullptr;
  if (h != pHash) *pIdx = QLIBCSetLookDict(h, szKey);
  // Room was made above, so this cannot fail; the table stays valid anyway.
  QLIBCInsertPair(h, szKey, szValue, *pIdx);
  return h;
}
