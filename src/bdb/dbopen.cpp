// The engine's dbopen, re-exported unchanged so callers of the library reach
// the btree engine through it.
#include "bdb/detail/db185.h"

#include <quoncore/common.h>

extern "C" QUON_API DB *dbopen(const char *file, int flags, int mode, DBTYPE type,
                               const void *openinfo) {
  return __dbopen(file, flags, mode, type, openinfo);
}
