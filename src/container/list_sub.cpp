#include <quoncore/container.h>

#include "internal/outcome.hpp"
#include "container/detail/szlist_algebra.hpp"

QUON_UNIT("list_sub");

using namespace quon::szlist;

namespace {

// Removes one item of `l` equal to each B item, found by the search in mode.
bool remove_one_each(SzList *l, const SzList *b, int mode) {
  for (int j = 0; j < b->nItem; ++j) {
    if (empty_slot(b, j)) continue;
    int k = search(l, mode, b->pszItem[j]);
    if (k >= 0 && QLIBCSzListRemove(l, k) == nullptr) return false;
  }
  return true;
}

bool in_place(SzList *a, const Operands &op) {
  const SzList *b = op.b;
  int mode = op.mode;
  if (!op.aSorted && !op.bSorted)
    return remove_if(a, a->nItem, [&](const char *t) { return QLIBCSzListFind(b, t) >= 0 ? 1 : 0; });
  if (!op.aSorted)
    return remove_if(a, a->nItem, [&](const char *t) { return search(b, mode, t) >= 0 ? 1 : 0; });
  if (!op.bSorted) return remove_one_each(a, b, mode);
  // Merge: each B item takes one equal A item with it.
  int i = 0, j = 0;
  while (i < a->nItem) {
    while (j < b->nItem && empty_slot(b, j)) ++j;
    if (j >= b->nItem) break;
    int c = order(mode, a->pszItem[i], b->pszItem[j]);
    if (c == -2) return false;
    if (c < 0) {
      ++i;
    } else {
      if (c == 0 && QLIBCSzListRemove(a, i) == nullptr) return false;
      ++j;
    }
  }
  return true;
}

bool into_new(SzList **ppR, const Operands &op) {
  const SzList *a = op.a, *b = op.b;
  int mode = op.mode;
  if (!op.aSorted || !op.bSorted) {
    if (op.aSorted) {
      // R copies A and stays unsorted, so its search is a scan in A's mode.
      return push_items(ppR, a) && remove_one_each(*ppR, b, mode);
    }
    for (int i = 0; i < a->nItem; ++i) {
      if (empty_slot(a, i)) continue;
      const char *t = a->pszItem[i];
      bool inB = (op.bSorted ? search(b, mode, t) : QLIBCSzListFind(b, t)) >= 0;
      if (!inB && QLIBCSzListPush(ppR, t) < 0) return false;
    }
    return true;
  }
  // Each equal pair drops A's item; what is left is pushed in order.
  if (!merge_walk(&a, a->nItem, b, mode, false, [&](int c, const char *at, const char *) {
        return c >= 0 || QLIBCSzListPush(ppR, at) >= 0;
      }))
    return false;
  (*ppR)->fMode = mode;
  return true;
}

}  // namespace

extern "C" QUON_API SzList *QLIBCSzListSub(SzList *pA, const SzList *pB, int flags) {
  Operands op;
  if (const int o = prepare(pA, pB, flags, false, op)) QUON_FAIL_WITH(o, nullptr);
  return finish(op, [&] { return in_place(pA, op); }, [&](SzList **ppR) { return into_new(ppR, op); });
}
