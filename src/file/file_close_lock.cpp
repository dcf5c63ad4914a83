#include <quoncore/file.h>

#include "file/detail/lock_table.hpp"

extern "C" QUON_API int QLIBCFileCloseLock(void) {
  int rc = 0;
  for (QuonLockEntry *e = quon::locks::table(); e->uBit != 0; ++e) {
    e->nCount = 0;
    if (e->pStream != nullptr) {
      // No explicit unlock: a process-creating caller runs this in a child,
      // whose descriptors share the parent's locks.
      if (quon::locks::close_lock_stream(e->pStream) != 0) rc = -1;
      e->pStream = nullptr;
    }
  }
  return rc;
}
