#include <quoncore/error.h>

#include <cstdio>
#include <unistd.h>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("error_log_set");

extern "C" QUON_API int QLIBCErrLogSet(const char *szPath, const char *szMessage) {
  QUON_REQUIRE(szPath != nullptr && szMessage != nullptr, -1);

  // Append mode alone keeps concurrent appenders' lines whole; no lock.
  quon::UniqueFile f(std::fopen(szPath, "a+"));
  if (!f) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  if (std::fprintf(f.get(), "%s", szMessage) < 0 || std::fputs("\n", f.get()) < 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  std::fflush(f.get());
  ::fsync(fileno(f.get()));
  return 0;
}
