#include <quoncore/ext.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/checked.hpp"
#include "internal/error.hpp"

QUON_UNIT("file_resolve_link");

namespace {

// Length of the directory part of path ("" for none, "/" kept).
size_t dir_length(const char *path, size_t len) noexcept {
  size_t n = len;
  while (n > 0 && path[n - 1] != '/') --n;
  while (n > 1 && path[n - 1] == '/') --n;
  return n;
}

// The kernel's protected-links rule for the link at path (status `link`): in
// a world-writable sticky directory a link owned neither by the caller nor by
// the directory's owner is not followed. 0 or an errno.
int link_may_be_followed(const char *path, size_t len, const struct stat &link) noexcept {
  char dir[PATH_MAX];
  const size_t n = dir_length(path, len);
  if (n >= sizeof dir) return ENAMETOOLONG;
  if (n == 0) {
    dir[0] = '.';
    dir[1] = '\0';
  } else {
    std::memcpy(dir, path, n);
    dir[n] = '\0';
  }
  struct stat parent;
  if (::stat(dir, &parent) != 0) return errno;
  const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
  return shared && link.st_uid != ::geteuid() && link.st_uid != parent.st_uid ? EACCES : 0;
}

}  // namespace

extern "C" QUON_API int QUONFileResolveLink(const char *szPath, char *szOut, int cbOut) {
  QUON_REQUIRE(szPath != nullptr && szPath[0] != '\0' && cbOut >= 0 && (szOut != nullptr || cbOut == 0), -1);
  char cur[PATH_MAX], next[PATH_MAX];
  size_t len = std::strlen(szPath);
  if (len >= sizeof cur) {
    errno = ENAMETOOLONG;
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  std::memcpy(cur, szPath, len + 1);
  // As many hops as the kernel follows itself.
  for (int hop = 0;; ++hop) {
    struct stat st;
    if (::lstat(cur, &st) != 0) {
      if (errno == ENOENT) break;  // a missing target: the edit creates it
      QUON_SET_ERR(ERR_OPEN_FAILED);
      return -1;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hop == 40) {
      errno = ELOOP;
      QUON_SET_ERR(ERR_OPEN_FAILED);
      return -1;
    }
    if (int e = link_may_be_followed(cur, len, st)) {
      errno = e;
      QUON_SET_ERR(e == EACCES ? ERR_PERMISSION_DENIED : ERR_OPEN_FAILED);
      return -1;
    }
    const ssize_t n = ::readlink(cur, next, sizeof next);
    if (n < 0 || static_cast<size_t>(n) >= sizeof next) {
      if (n >= 0) errno = ENAMETOOLONG;
      QUON_SET_ERR(ERR_OPEN_FAILED);
      return -1;
    }
    const size_t target = static_cast<size_t>(n);
    if (next[0] == '/') {
      std::memcpy(cur, next, target);
      len = target;
    } else {
      // Relative to the link's own directory.
      const size_t d = dir_length(cur, len);
      const size_t prefix = d == 0 ? 0 : d == 1 && cur[0] == '/' ? 1 : d + 1;
      if (prefix + target >= sizeof cur) {
        errno = ENAMETOOLONG;
        QUON_SET_ERR(ERR_OPEN_FAILED);
        return -1;
      }
      if (prefix > d) cur[d] = '/';
      std::memcpy(cur + prefix, next, target);
      len = prefix + target;
    }
    cur[len] = '\0';
  }
  const auto need = quon::to_int_size(len + 1);
  if (!need) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  if (szOut != nullptr) {
    if (*need > cbOut) {
      QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
      return -1;
    }
    std::memcpy(szOut, cur, len + 1);
  }
  return *need;
}
