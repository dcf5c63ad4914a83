#include <quoncore/file.h>

#include <sys/file.h>
#include <unistd.h>

#include "file/detail/lock_table.hpp"
#include "internal/error.hpp"

QUON_UNIT("file_unlock_by_file");

extern "C" QUON_API int QLIBCFileUnlockByFile(int fd) {
  QUON_REQUIRE(fd >= 0, 0);
  if (::flock(fd, LOCK_UN) != 0) {
    QUON_SET_ERR(ERR_UNLOCK_FAILED);
    return 0;
  }
  if (quon::locks::close_by_file_lock(fd) != 0) {
    QUON_SET_ERR(ERR_CLOSE_FAILED);
    return 0;
  }
  return 1;
}
