#include <quoncore/container.h>

#include "internal/outcome.hpp"
#include "internal/raii.hpp"
#include "container/detail/szlist_algebra.hpp"

QUON_UNIT("list_or");

using namespace quon::szlist;

namespace {

// Pushes every B item that `absent` says is not there yet.
template <class Absent>
bool push_missing(SzList **ppR, const SzList *b, Absent absent) {
  for (int j = 0; j < b->nItem; ++j)
    if (!empty_slot(b, j) && absent(b->pszItem[j]) && QLIBCSzListPush(ppR, b->pszItem[j]) < 0)
      return false;
  return true;
}

bool in_place(SzList **ppA, const Operands &op) {
  const SzList *b = op.b;
  int mode = op.mode;
  if (!op.aSorted && !op.bSorted)
    return push_missing(ppA, b, [&](const char *t) { return QLIBCSzListFind(*ppA, t) < 0; });
  if (!op.aSorted) {
    int before = (*ppA)->nItem;
    return push_items(ppA, b) &&
           remove_if(*ppA, before, [&](const char *t) { return search(b, mode, t) >= 0 ? 1 : 0; });
  }
  // A is relabelled unsorted while it takes items, and sorted again at the
  // end, also after a failure, so that it never stays a mislabelled list.
  QLIBCSzListSortItems(*ppA, 0);
  quon::ScopeExit resort([&] { QLIBCSzListSortItems(*ppA, mode); });
  if (!op.bSorted)
    return push_missing(ppA, b, [&](const char *t) { return search(*ppA, mode, t) < 0; });
  // B items without an equal partner in A are added; equal ones count once
  // per pair, so a value ends up max(p, q) times.
  return merge_walk(ppA, (*ppA)->nItem, b, mode, true, [&](int c, const char *, const char *bt) {
    return c <= 0 || QLIBCSzListPush(ppA, bt) >= 0;
  });
}

bool into_new(const Operands &op, SzList **ppR) {
  const SzList *a = op.a, *b = op.b;
  int mode = op.mode;
  if (!op.aSorted && !op.bSorted)
    return push_items(ppR, a) &&
           push_missing(ppR, b, [&](const char *t) { return QLIBCSzListFind(a, t) < 0; });
  if (!op.aSorted)
    return push_items(ppR, b) &&
           push_missing(ppR, a, [&](const char *t) { return search(b, mode, t) < 0; });
  if (!op.bSorted)
    return push_items(ppR, a) &&
           push_missing(ppR, b, [&](const char *t) { return search(*ppR, mode, t) < 0; });
  bool ok = merge_walk(&a, a->nItem, b, mode, true, [&](int c, const char *at, const char *bt) {
    return QLIBCSzListPush(ppR, c <= 0 ? at : bt) >= 0;
  });
  if (ok) QLIBCSzListSortItems(*ppR, mode);
  return ok;
}

}  // namespace

extern "C" QUON_API SzList *QLIBCSzListOr(SzList **ppA, const SzList *pB, int flags) {
  QUON_REQUIRE(ppA != nullptr, nullptr);
  Operands op;
  if (const int o = prepare(*ppA, pB, flags, true, op)) QUON_FAIL_WITH(o, nullptr);
  return finish(
      op,
      [&] {
        bool ok = in_place(ppA, op);
        op.a = *ppA;  // the pushes may have moved A
        return ok;
      },
      [&](SzList **ppR) { return into_new(op, ppR); });
}
