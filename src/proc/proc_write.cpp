/*
 * Writes to a descriptor, repeating only interrupted calls.
 */
#include <quoncore/proc.h>

#include <cerrno>
#include <unistd.h>

#include "internal/error.hpp"
#include "proc/detail/retry_eintr.hpp"

QUON_UNIT("proc_write");

extern "C" QUON_API ssize_t QLIBCWrite(int fd, const void *pBuf, size_t cbBuf) {
  const int saved = errno;
  if (pBuf == nullptr || cbBuf == 0 || fd < 0) {
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    errno = saved;
    return -1;
  }
  // Every try starts at pBuf with the full length; a short count is returned as is, leaving the
  // rest to the caller.
  return quon::retry_eintr<ssize_t>([&] { return ::write(fd, pBuf, cbBuf); },
                                    [](ssize_t r) { return r == -1; });
}
