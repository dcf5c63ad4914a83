/*
 * Turns the code from check_lock_files into a C result: 0 for none, otherwise -1 with the error
 * set.
 */
#include <quoncore/file.h>

#include "internal/error.hpp"
#include "internal/outcome.hpp"
#include "file/detail/lock_table.hpp"

QUON_UNIT("file_lock_check_dir");

extern "C" QUON_API int QLIBCILockCheckDir(void) {
  if (int e = quon::locks::check_lock_files()) QUON_FAIL_WITH(e, -1);
  return 0;
}
