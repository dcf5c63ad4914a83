// Steps shared by the list union, intersection and difference.
#pragma once

#include <quoncore/container.h>

#include <cstdint>

#include "container/detail/szlist.hpp"
#include "internal/container_ptr.hpp"
#include "internal/outcome.hpp"

namespace quon::szlist {

inline bool empty_slot(const SzList *l, int i) noexcept { return l->pszItem[i] == l->pszEmpty; }

// The operands of a set operation once its common checks have passed.
struct Operands {
  SzList *a = nullptr;        // the first list; the result when working in place
  const SzList *b = nullptr;  // the second list, or a private copy of it
  UniqueList fresh;           // the new result list of SZLIST_RESULT_NEW
  UniqueList bCopy;           // B's copy when B is A itself
  int mode = 0;               // the comparison mode: A's when sorted, else B's
  bool aSorted = false, bSorted = false;

  bool in_place() const noexcept { return !fresh; }
};

// Checks the operands, then makes the new result list (sized for A's used
// bytes, plus B's when `withB`) or drops A's empty slots. An outcome: 0,
// ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, or kRecorded (the allocation failed).
// A mode that does not order is refused only where the operation compares
// in it: `ordersWithUnsortedB` false for an operation that, against an
// unsorted B, tests byte equality alone whatever A's mode.
int prepare(SzList *a, const SzList *b, int flags, bool withB, Operands &op,
            bool ordersWithUnsortedB = true) noexcept;

// The search of a sorted list in `mode`: bisection while it carries that
// mode, a scan with the mode's equality while labelled unsorted. Index or -1.
int search(const SzList *l, int mode, const char *text) noexcept;

// Order of two texts in mode 1 (bytes) or 16 (caseless): -1, 0, 1, or -2
// when the caseless comparison fails.
int order(int mode, const char *a, const char *b) noexcept;

// Pushes every item of `src` that is not an empty slot onto *pp.
bool push_items(SzList **pp, const SzList *src) noexcept;

// Removes, from the end backward, every item of `l` for which drop(text)
// holds; drop returns 1 (remove), 0 (keep) or -1 (fail). False on failure.
template <class Drop>
bool remove_if(SzList *l, int count, Drop drop) noexcept {
  for (int i = count - 1; i >= 0; --i) {
    int d = drop(static_cast<const char *>(l->pszItem[i]));
    if (d < 0) return false;
    if (d > 0 && QLIBCSzListRemove(l, i) == nullptr) return false;
  }
  return true;
}

// Walks A (read through *ppA, which a step may move by pushing onto it) and
// B in step in `mode`, skipping empty slots, until A is used up, and B too
// when `drainB`. step(c, aText, bText) gets the comparison (-1 once B is used
// up, 1 once A is) and returns false to fail; A's index advances on c <= 0,
// B's on c >= 0. False on a failed step or comparison.
template <class Step>
bool merge_walk(const SzList *const *ppA, int nA, const SzList *b, int mode, bool drainB, Step step) {
  int i = 0, j = 0;
  for (;;) {
    while (i < nA && empty_slot(*ppA, i)) ++i;
    while (j < b->nItem && empty_slot(b, j)) ++j;
    bool aDone = i >= nA, bDone = j >= b->nItem;
    if (aDone && (bDone || !drainB)) return true;
    const char *at = aDone ? nullptr : (*ppA)->pszItem[i];
    const char *bt = bDone ? nullptr : b->pszItem[j];
    int c = aDone ? 1 : bDone ? -1 : order(mode, at, bt);
    if (c == -2 || !step(c, at, bt)) return false;
    if (c <= 0) ++i;
    if (c >= 0) ++j;
  }
}

// Runs the in-place form or the new-list form of an operation and hands
// back its result; the new list is freed on failure, in place A keeps what
// was done. into_new(&r) may move the new list r by pushing onto it.
template <class InPlace, class IntoNew>
SzList *finish(Operands &op, InPlace in_place, IntoNew into_new) {
  if (op.in_place()) return in_place() ? op.a : nullptr;
  SzList *r = op.fresh.release();
  bool ok = into_new(&r);
  op.fresh.reset(r);
  return ok ? op.fresh.release() : nullptr;
}

}  // namespace quon::szlist
