#include "conf/detail/shared_tmp.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quon {

namespace {
bool owner_trusted(const struct stat &st) noexcept {
  return S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid());
}
}  // namespace

bool tmp_file_trusted(const char *path) noexcept {
  struct stat st;
  return ::lstat(path, &st) == 0 && owner_trusted(st);
}

bool tmp_marker_create(const char *path) noexcept {
  UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd) {
    // The umask may have narrowed it; markers are read by every user.
    (void)::fchmod(fd.get(), 0644);
    return fd.close() == 0;
  }
  int err = errno;
  if (err == EEXIST && tmp_file_trusted(path)) return true;
  errno = err;  // keep the cause for the caller's log
  return false;
}

UniqueFd tmp_open_trusted(const char *path) noexcept {
  UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fd;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (!owner_trusted(st)) {
    errno = EPERM;
    return UniqueFd();
  }
  // O_NONBLOCK stays: it only mattered for a planted FIFO or device, and
  // reads of a plain file ignore it.
  return fd;
}

bool tmp_component_ok(const char *name) noexcept {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

}  // namespace quon
