#include <quoncore/unicode.h>

#include <unicode/ucol.h>

#include <atomic>

#include "internal/error.hpp"
#include "unicode/detail/publish_once.hpp"

QUON_UNIT("unicode_open_collator");

// Exported as data: callers may read it. Written only through atomic_ref so
// that the first comparisons of racing threads agree on one collator.
QUON_API UCollator *pucollSysCollator = nullptr;

extern "C" QUON_API UCollator *QLIBCUnicodeIOpenCollator(void) {
  UCollator *coll = quon::uni::publish_once(
      std::atomic_ref<UCollator *>(pucollSysCollator),
      [] {
        UErrorCode st = U_ZERO_ERROR;
        return ucol_open("", &st);
      },
      ucol_close);
  if (coll == nullptr) QUON_SET_ERR(ERR_OPEN_FAILED);
  return coll;
}
