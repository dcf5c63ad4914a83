#include <quoncore/file.h>

#include "internal/error.hpp"
#include "file/detail/lock_table.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_lock");

extern "C" QUON_API int QLIBCFileLock(unsigned int flags, int nSeconds) {
  const unsigned op = flags & QUON_LOCK_OP_MASK;
  const unsigned wanted = flags & ~QUON_LOCK_OP_MASK;
  // Anything else would reach flock as a failure to retry until the limit,
  // or as LOCK_UN and report a lock that is not held.
  QUON_REQUIRE(quon::locks::is_lock_operation(op), -1);
  if (int e = quon::locks::take_named(wanted, op, static_cast<long long>(nSeconds) * 100, nSeconds == -1))
    QUON_FAIL_WITH(e, -1);
  return 0;
}
