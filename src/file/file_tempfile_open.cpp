/*
 * Creates a file from a mkostemp template, rewriting szTemplate with the chosen name, and returns
 * a write-only stream.
 */
#include <quoncore/file.h>

#include <fcntl.h>
#include <unistd.h>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("file_tempfile_open");

extern "C" QUON_API FILE *QLIBCFileTempFileOpen(char *szTemplate) {
  QUON_REQUIRE(szTemplate != nullptr, nullptr);
  quon::UniqueFd fd(::mkostemp(szTemplate, O_CLOEXEC));
  if (!fd) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return nullptr;
  }
  FILE *f = ::fdopen(fd.get(), "w");
  if (f == nullptr) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    ::unlink(szTemplate);
    return nullptr;
  }
  // The stream owns the descriptor now, so fclose closes it.
  fd.release();
  return f;
}
