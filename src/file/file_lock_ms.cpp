#include <quoncore/ext.h>

#include "file/detail/lock_table.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_lock_ms");

extern "C" QUON_API int QUONFileLockMs(unsigned int flags, int nMilliseconds) {
  const unsigned op = flags & QUON_LOCK_OP_MASK;
  QUON_REQUIRE(quon::locks::is_lock_operation(op), -1);
  if (int e = quon::locks::take_named(flags & ~QUON_LOCK_OP_MASK, op, quon::locks::ms_to_units(nMilliseconds),
                                      nMilliseconds == -1))
    QUON_FAIL_WITH(e, -1);
  return 0;
}
