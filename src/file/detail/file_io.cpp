/*
 * Opens the path once and judges the open descriptor rather than the name, so the type check holds
 * for the very file later read; the stream form wraps the descriptor form.
 */
#include "file/detail/file_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace quon {

UniqueFd open_regular_fd(const char *path, bool writable, bool *notRegular) noexcept {
  if (notRegular != nullptr) *notRegular = false;
  // Non-blocking only for the open: a FIFO with no writer opens at once.
  UniqueFd fd(::open(path, (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    // A directory opened for writing fails here; opened read-only it succeeds and fstat catches it
    // below.
    if (errno == EISDIR && notRegular != nullptr) *notRegular = true;
    return fd;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (!S_ISREG(st.st_mode)) {
    if (notRegular != nullptr) *notRegular = true;
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return UniqueFd();
  }
  // F_SETFL replaces the status flags, so the current ones are read first.
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return UniqueFd();
  return fd;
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
