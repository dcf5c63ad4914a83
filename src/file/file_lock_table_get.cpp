#include <quoncore/file.h>

#include <cerrno>
#include <pthread.h>

#include "internal/error.hpp"
#include "internal/init_order.hpp"
#include "file/detail/lock_table.hpp"

QUON_UNIT("file_lock_table_get");

namespace {

void lock_table_child() { quon::locks::reset_after_fork(); }

// Registered first at load, so the child's table is empty before any other
// child handler runs.
QUON_INITIALISER(QUON_INIT_PRIO_LOCK_TABLE) void register_lock_table_child() {
  const int rc = pthread_atfork(nullptr, nullptr, lock_table_child);
  if (rc != 0) {
    errno = rc;
    QUON_LOG(LOG_ERR, "Failed to register fork handler (%m)");
  }
}

}  // namespace

extern "C" QUON_API QuonLockEntry *QLIBCFileLockTableGet(void) { return quon::locks::table(); }
