/*
 * Gives back one hold on each held lock named in flags, unlocking and closing its stream with the
 * last.
 */
#include <quoncore/file.h>

#include <sys/file.h>

#include "internal/error.hpp"
#include "file/detail/lock_table.hpp"

QUON_UNIT("file_unlock");

extern "C" QUON_API int QLIBCFileUnlock(unsigned int flags) {
  int rc = 0;
  // Entries after the last named one have nothing to do.
  unsigned left = flags & ~QUON_LOCK_OP_MASK;
  for (QuonLockEntry *e = quon::locks::table(); e->uBit != 0 && left != 0; ++e) {
    if ((left & e->uBit) == 0) continue;
    left &= ~e->uBit;
    if (e->pStream == nullptr) continue;
    // At 2 the count drops to 1 and the lock stays; at 1 the lock goes.
    if (e->nCount >= 2) {
      --e->nCount;
      continue;
    }
    if (::flock(::fileno(e->pStream), LOCK_UN) != 0) {
      QUON_SET_ERR(ERR_UNLOCK_FAILED);
      rc = -1;
    }
    if (quon::locks::close_lock_stream(e->pStream) != 0) rc = -1;
    // Cleared even after a failure, and the loop goes on to the remaining bits.
    e->pStream = nullptr;
    e->nCount = 0;
  }
  return rc;
}
