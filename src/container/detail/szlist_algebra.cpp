#include "container/detail/szlist_algebra.hpp"

#include <quoncore/error.h>

#include <cstdlib>
#include <cstring>

namespace quon::szlist {

namespace {

// A private copy of a list's block with its pointers moved along; NULL
// (nothing recorded) when memory runs out.
SzList *clone(const SzList *l) noexcept {
  auto *copy = static_cast<SzList *>(std::malloc(static_cast<size_t>(l->nSize)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, l, static_cast<size_t>(l->nSize));
  auto moved = [&](const char *p) {
    return reinterpret_cast<char *>(copy) + (p - reinterpret_cast<const char *>(l));
  };
  copy->EndofFree = moved(l->EndofFree);
  copy->pszEmpty = moved(l->pszEmpty);
  for (int i = 0; i < copy->nItem; ++i) copy->pszItem[i] = moved(l->pszItem[i]);
  return copy;
}

}  // namespace

int prepare(SzList *a, const SzList *b, int flags, bool withB, Operands &op,
            bool ordersWithUnsortedB) noexcept {
  if (a == nullptr || b == nullptr || (flags != 0 && flags != SZLIST_RESULT_NEW)) return ERR_BAD_PARAMETER;
  op.a = a;
  op.b = b;
  op.aSorted = a->fMode != 0;
  op.bSorted = b->fMode != 0;
  op.mode = op.aSorted ? a->fMode : op.bSorted ? b->fMode : 0;
  // Sorted lists are compared in their mode, so both must share one that
  // orders: 17 and the like sort nothing and cannot be merged or bisected.
  const bool compares = op.bSorted || (op.aSorted && ordersWithUnsortedB);
  if ((op.aSorted && op.bSorted && a->fMode != b->fMode) || (compares && !is_sorted_mode(op.mode)))
    return ERR_BAD_PARAMETER;
  if (flags == SZLIST_RESULT_NEW) {
    int64_t bytes = static_cast<int64_t>(a->nSize) - a->nFree;
    if (withB) bytes += static_cast<int64_t>(b->nSize) - b->nFree;
    if (bytes > INT32_MAX) return ERR_OUT_OF_MEMORY;
    op.fresh.reset(QLIBCSzListAlloc(static_cast<int>(bytes)));
    return op.fresh ? 0 : kRecorded;
  }
  // Working on A while walking B would break when both are the same list.
  if (a == b) {
    op.bCopy.reset(clone(b));
    if (!op.bCopy) return ERR_OUT_OF_MEMORY;
    op.b = op.bCopy.get();
  }
  QLIBCSzListClean(a);
  return 0;
}

int search(const SzList *l, int mode, const char *text) noexcept {
  return mode == SZLIST_SORT_CASELESS ? QLIBCSzListCaseFind(l, text) : QLIBCSzListFind(l, text);
}

int order(int mode, const char *a, const char *b) noexcept {
  int c = compare(mode == SZLIST_SORT_CASELESS, a, b);
  if (mode == SZLIST_SORT_CASELESS) return c;
  return (c > 0) - (c < 0);
}

bool push_items(SzList **pp, const SzList *src) noexcept {
  for (int i = 0; i < src->nItem; ++i)
    if (!empty_slot(src, i) && QLIBCSzListPush(pp, src->pszItem[i]) < 0) return false;
  return true;
}

}  // namespace quon::szlist
