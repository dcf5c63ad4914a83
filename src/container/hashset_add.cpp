#include <quoncore/container.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "internal/error.hpp"
#include "internal/raii.hpp"
#include "container/detail/szhash.hpp"

QUON_UNIT("hashset_add");

namespace {

void store(SzHashSet *s, int idx, const char *key, size_t bytes) {
  s->slot[idx].pszKey = static_cast<char *>(std::memcpy(s->pPoolNext, key, bytes));
  s->slot[idx].fUsed = 1;
  s->pPoolNext += bytes;
  s->nPoolFree -= static_cast<int>(bytes);
  ++s->nKey;
}

// Moves every key of s into the new block g and frees s.
SzHashSet *move_keys(SzHashSet *s, SzHashSet *g) {
  for (int i = 0; i < s->nSlot; ++i) {
    const char *key = s->slot[i].pszKey;
    if (key != nullptr) store(g, QLIBCSzHashSetLookDict(g, key), key, std::strlen(key) + 1);
  }
  std::free(s);
  return g;
}

}  // namespace

extern "C" QUON_API int QLIBCSzHashSetAdd(SzHashSet **ppSet, const char *szKey) {
  using namespace quon::szhash;
  QUON_REQUIRE(ppSet != nullptr && *ppSet != nullptr && szKey != nullptr, -1);
  SzHashSet *s = *ppSet;
  size_t bytes = std::strlen(szKey) + 1;
  // A key past 32 bits always grows the pool past them: the allocator
  // refuses that size.
  auto need = static_cast<int64_t>(bytes);
  // Growth is decided before the look-up, so re-adding a present key can
  // grow the set too.
  int64_t slots = s->nSlot;
  bool grow = slots_due(s->nSlot, s->nKey);
  if (grow)
    slots = grown_slots(s->nSlot);
  else
    grow = need >= s->nPoolFree;
  quon::MallocPtr<char> keep;
  if (grow) {
    int64_t used = static_cast<int64_t>(s->nPoolSize) - s->nPoolFree;
    int64_t avg = s->nKey == 0 ? need : average(used, s->nKey);
    // Never smaller than the bytes in use plus this key: the per-key average
    // is truncated and could otherwise leave the copy without room.
    int64_t pool = std::max({need + avg * slots, int64_t{s->nPoolSize}, used + need + 1});
    // The old block goes with growth: a key taken from it is copied first.
    szKey = detach(s, block_size(s->nSlot, s->nPoolSize), szKey, keep);
    if (szKey == nullptr) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    SzHashSet *g = set_block(slots, pool);
    if (g == nullptr) return -1;
    *ppSet = s = move_keys(s, g);
  }
  int idx = QLIBCSzHashSetLookDict(s, szKey);
  if (idx < 0) return -1;
  if (s->slot[idx].pszKey == nullptr) store(s, idx, szKey, bytes);
  return 0;
}
