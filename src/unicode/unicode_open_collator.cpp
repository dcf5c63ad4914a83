#include <quoncore/unicode.h>

#include <unicode/ucol.h>

#include <atomic>

#include "internal/error.hpp"

QUON_UNIT("unicode_open_collator");

// Exported as data: callers may read it. Written only through atomic_ref so
// that the first comparisons of racing threads agree on one collator.
QUON_API UCollator *pucollSysCollator = nullptr;

extern "C" QUON_API UCollator *QLIBCUnicodeIOpenCollator(void) {
  std::atomic_ref<UCollator *> slot(pucollSysCollator);
  UCollator *coll = slot.load(std::memory_order_acquire);
  if (coll != nullptr) return coll;

  UErrorCode st = U_ZERO_ERROR;
  UCollator *opened = ucol_open("", &st);
  if (opened == nullptr) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return nullptr;
  }
  UCollator *expected = nullptr;
  if (slot.compare_exchange_strong(expected, opened, std::memory_order_acq_rel,
                                   std::memory_order_acquire))
    return opened;
  // Another thread won the race: use its collator, drop ours.
  ucol_close(opened);
  return expected;
}
