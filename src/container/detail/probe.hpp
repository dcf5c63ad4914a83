// Linear probing shared by the hash table and the set: both keep slots that
// are empty, occupied or deleted, and find keys by the same rules.
#pragma once

#include <quoncore/container.h>

#include <cstring>

namespace quon::probe {

// `key(i)` is slot i's key or NULL; `empty(i)` whether slot i was never used.
// Slot of the key, or -1: an empty slot ends the search.
template <class Key, class Empty>
int find(int nSlot, const char *szKey, Key key, Empty empty) {
  int h = QLIBCRadixHashCode(szKey, nSlot);
  if (h < 0) return -1;
  for (int n = 0, i = h; n < nSlot; ++n, i = (i + 1 == nSlot) ? 0 : i + 1) {
    const char *k = key(i);
    if (k != nullptr && std::strcmp(k, szKey) == 0) return i;
    if (k == nullptr && empty(i)) return -1;
  }
  return -1;
}

// Slot of the key if present, else where it goes: the first deleted slot
// after the home slot, or the empty slot that ends the search. A deleted home
// slot is never the candidate.
template <class Key, class Empty>
int place(int nSlot, const char *szKey, Key key, Empty empty) {
  int h = QLIBCRadixHashCode(szKey, nSlot);
  if (h < 0) return -1;
  const char *k = key(h);
  if (k != nullptr ? std::strcmp(k, szKey) == 0 : empty(h)) return h;
  int candidate = -1;
  for (int n = 1, i = h + 1 == nSlot ? 0 : h + 1; n < nSlot; ++n, i = (i + 1 == nSlot) ? 0 : i + 1) {
    k = key(i);
    if (k != nullptr) {
      if (std::strcmp(k, szKey) == 0) return i;
    } else if (empty(i)) {
      return candidate >= 0 ? candidate : i;
    } else if (candidate < 0) {
      candidate = i;
    }
  }
  return candidate;
}

}  // namespace quon::probe
