/*
 * Sets a key's value, by updating the present pair or inserting a new one, and returns its slot
 * index or -1. Either path may move the table, so callers must use *ppHash afterwards and drop
 * older pointers into the block.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"
#include "internal/raii.hpp"
#include "container/detail/szhash.hpp"

QUON_UNIT("hash_set_value");

extern "C" QUON_API int QLIBCSzHashSetValue(SzHash **ppHash, const char *szKey,
                                            const char *szValue) {
  if (ppHash == nullptr || *ppHash == nullptr || szKey == nullptr || szValue == nullptr)
    return -1;
  SzHash *h = *ppHash;
  // This index holds for the current block only; the function called below corrects it through &s
  // if the table moves.
  int s = QLIBCSetLookDict(h, szKey);
  if (s < 0) return -1;
  // Growth frees the old block: texts taken from this table go aside first.
  int64_t size = quon::szhash::block_size(h->nSlot, h->nPoolSize);
  quon::MallocPtr<char> keepKey, keepValue;
  szKey = quon::szhash::detach(h, size, szKey, keepKey);
  szValue = quon::szhash::detach(h, size, szValue, keepValue);
  if (szKey == nullptr || szValue == nullptr) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  SzHash *r = h->pair[s].pszKey != nullptr ? QLIBCQLIBIUpdateValue(h, szKey, szValue, &s)
                                           : QLIBCInsertNewPair(h, szKey, szValue, &s);
  // *ppHash still names the old table here, which a failed growth has not freed.
  if (r == nullptr) return -1;
  *ppHash = r;
  return s;
}
