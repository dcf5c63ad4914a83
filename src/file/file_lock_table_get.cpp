/*
 * Hands out the table that the lock functions themselves walk, not a copy.
 */
#include <quoncore/file.h>

#include "file/detail/lock_table.hpp"

extern "C" QUON_API QuonLockEntry *QLIBCFileLockTableGet(void) { return quon::locks::table(); }
