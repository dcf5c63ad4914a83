#include "file/detail/file_io.hpp"

#include <fcntl.h>

#include "internal/replace_file.hpp"

namespace quon {

UniqueFd open_regular_fd(const char *path, bool writable, bool *notRegular) noexcept {
  return open_regular_at(AT_FDCWD, path, writable, notRegular);
}

UniqueFile open_regular(const char *path, bool writable, bool *notRegular) noexcept {
  UniqueFd fd = open_regular_fd(path, writable, notRegular);
  if (!fd) return UniqueFile();
  UniqueFile f(::fdopen(fd.get(), writable ? "r+" : "r"));
  // The stream owns the descriptor only once fdopen succeeds; otherwise fd closes it.
  if (f) fd.release();
  return f;
}

}  // namespace quon
