#include <quoncore/container.h>
#include <quoncore/file.h>

#include <cerrno>
#include <unistd.h>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("file_set_pair");

// Writes in place (the whole-file rewrite is QLIBCFileSetKeys): callers use it
// for files they create.
extern "C" QUON_API int QLIBCFileSetPair(const char *szPath, const SzHash *pHash,
                                         const char *szFormat) {
  QUON_REQUIRE(pHash != nullptr, -1);
  quon::UniqueFile f(szPath != nullptr ? std::fopen(szPath, "we") : nullptr);
  if (!f) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  const int written = QLIBCFileHash2File(f.get(), nullptr, pHash, szFormat);
  bool flushed = std::fflush(f.get()) == 0;
  // EINVAL: a path such as a pipe or a terminal, which has nothing to sync.
  if (flushed && ::fsync(fileno(f.get())) != 0 && errno != EINVAL) flushed = false;
  const bool closed = quon::close_checked(f) == 0;
  if (written != 0) return -1;  // the writer's code stands
  if (!flushed || !closed) {
    // Written data that did not reach the file is a failure, not a success.
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return 0;
}
