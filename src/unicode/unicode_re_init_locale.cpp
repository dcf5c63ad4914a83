/*
 * Takes the shared collator out of its slot in one exchange, so racing calls close it once.
 */
#include <quoncore/unicode.h>

#include <unicode/ucol.h>

#include <atomic>

extern "C" QUON_API int QLIBCUnicodeReInitLocale(void) {
  UCollator *old = std::atomic_ref<UCollator *>(pucollSysCollator).exchange(nullptr, std::memory_order_acq_rel);
  if (old != nullptr) ucol_close(old);
  return 1;
}
