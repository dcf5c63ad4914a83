/*
 * Opens a file for reading, refusing directories, which fopen would accept in read mode.
 */
#include "internal/file_io.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace quon {

UniqueFile open_for_reading(const char *path) noexcept {
  UniqueFile f(std::fopen(path, "re"));
  if (!f) return f;
  struct stat st;
  if (::fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
    f.reset();
    // Set last, since closing may change errno.
    errno = EISDIR;
  }
  return f;
}

}  // namespace quon
