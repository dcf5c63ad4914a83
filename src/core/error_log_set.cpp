#include <quoncore/error.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("error_log_set");

extern "C" QUON_API int QLIBCErrLogSet(const char *szPath, const char *szMessage) {
  QUON_REQUIRE(szPath != nullptr && szMessage != nullptr, -1);

  // Append mode alone keeps concurrent appenders' lines whole; no lock.
  quon::UniqueFile f(std::fopen(szPath, "a+e"));
  if (!f) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  if (std::fprintf(f.get(), "%s", szMessage) < 0 || std::fputs("\n", f.get()) < 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  // A short message is still in the stream's buffer here: a full disk or a
  // file size limit shows only now, and the line is then lost or cut short.
  if (std::fflush(f.get()) != 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  // EINVAL: a path such as a pipe or a terminal, which has nothing to sync.
  if (::fsync(fileno(f.get())) != 0 && errno != EINVAL) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  if (quon::close_checked(f) != 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return 0;
}
