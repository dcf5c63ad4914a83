#include <quoncore/container.h>

#include <cstring>

#include "internal/outcome.hpp"
#include "container/detail/szlist_algebra.hpp"

QUON_UNIT("list_and");

using namespace quon::szlist;

namespace {

bool in_place(SzList *a, const Operands &op) {
  const SzList *b = op.b;
  int mode = op.mode;
  if (!op.bSorted)
    return remove_if(a, a->nItem, [&](const char *t) { return QLIBCSzListFind(b, t) < 0 ? 1 : 0; });
  if (!op.aSorted)
    return remove_if(a, a->nItem, [&](const char *t) { return search(b, mode, t) < 0 ? 1 : 0; });
  // Merge: an A item stays only against an equal B item, one per pair.
  int i = 0, j = 0;
  while (i < a->nItem) {
    while (j < b->nItem && empty_slot(b, j)) ++j;
    int c = j >= b->nItem ? -1 : order(mode, a->pszItem[i], b->pszItem[j]);
    if (c == -2) return false;
    if (c < 0) {
      if (QLIBCSzListRemove(a, i) == nullptr) return false;
    } else {
      if (c == 0) ++i;
      ++j;
    }
  }
  return true;
}

bool into_new(SzList **ppR, const Operands &op) {
  const SzList *a = op.a, *b = op.b;
  int mode = op.mode;
  if (!op.bSorted) {
    // Every pairing of equal items counts: p copies against q give p x q.
    for (int i = 0; i < a->nItem; ++i) {
      if (empty_slot(a, i)) continue;
      for (int j = 0; j < b->nItem; ++j)
        if (!empty_slot(b, j) && std::strcmp(a->pszItem[i], b->pszItem[j]) == 0 &&
            QLIBCSzListPush(ppR, b->pszItem[j]) < 0)
          return false;
    }
    return true;
  }
  if (!op.aSorted) {
    for (int i = 0; i < a->nItem; ++i)
      if (!empty_slot(a, i) && search(b, mode, a->pszItem[i]) >= 0 &&
          QLIBCSzListPush(ppR, a->pszItem[i]) < 0)
        return false;
    return true;
  }
  if (!merge_walk(&a, a->nItem, b, mode, false, [&](int c, const char *, const char *bt) {
        return c != 0 || QLIBCSzListPush(ppR, bt) >= 0;
      }))
    return false;
  // Already in order: only the label is set, nothing is re-sorted.
  (*ppR)->fMode = mode;
  return true;
}

}  // namespace

extern "C" QUON_API SzList *QLIBCSzListAnd(SzList *pA, const SzList *pB, int flags) {
  Operands op;
  // Against an unsorted B only byte equality counts, whatever A's mode.
  if (const int o = prepare(pA, pB, flags, false, op, /*ordersWithUnsortedB=*/false)) QUON_FAIL_WITH(o, nullptr);
  return finish(op, [&] { return in_place(pA, op); }, [&](SzList **ppR) { return into_new(ppR, op); });
}
