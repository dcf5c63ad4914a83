/*
 * Reads once from a descriptor, repeating only interrupted calls; an empty request gives -1, never
 * 0.
 */
#include <quoncore/proc.h>

#include <cerrno>
#include <unistd.h>

#include "internal/error.hpp"
#include "proc/detail/retry_eintr.hpp"

QUON_UNIT("proc_read");

extern "C" QUON_API ssize_t QLIBCRead(int fd, void *pBuf, size_t cbBuf) {
  const int saved = errno;
  if (pBuf == nullptr || cbBuf == 0 || fd < 0) {
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    // A refused argument leaves the caller's errno as it was.
    errno = saved;
    return -1;
  }
  return quon::retry_eintr<ssize_t>([&] { return ::read(fd, pBuf, cbBuf); },
                                    [](ssize_t r) { return r == -1; });
}
