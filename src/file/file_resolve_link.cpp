#include <quoncore/ext.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/checked.hpp"
#include "internal/error.hpp"
#include "internal/protected_links.hpp"
#include "internal/replace_file.hpp"

QUON_UNIT("file_resolve_link");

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
    // The kernel's protected-links rule, whatever the system's setting.
    char dir[PATH_MAX];
    const char *name = nullptr;
    struct stat parent;
    if (!quon::split_path(cur, dir, &name)) {
      errno = ENAMETOOLONG;
      QUON_SET_ERR(ERR_OPEN_FAILED);
      return -1;
    }
    if (::stat(dir, &parent) != 0) {
      QUON_SET_ERR(ERR_OPEN_FAILED);
      return -1;
    }
    if (!quon::link_may_be_followed(parent, st)) {
      errno = EACCES;
      QUON_SET_ERR(ERR_PERMISSION_DENIED);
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
      // Relative to the link's own directory: the target replaces the last
      // component.
      const size_t prefix = static_cast<size_t>(name - cur);
      if (prefix + target >= sizeof cur) {
        errno = ENAMETOOLONG;
        QUON_SET_ERR(ERR_OPEN_FAILED);
        return -1;
      }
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
