#include <quoncore/container.h>
#include <quoncore/file.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "internal/error.hpp"
#include "file/detail/line_match.hpp"
#include "internal/outcome.hpp"
#include "internal/raii.hpp"

QUON_UNIT("file_enum_dir");

extern "C" QUON_API int QLIBCFileEnumDir(const char *szPath, const char *szPattern, SzList **ppList,
                                         int flags) {
  // The list must exist: its item count is the result.
  QUON_REQUIRE(ppList != nullptr && *ppList != nullptr && flags >= 0 && szPath != nullptr, -1);
  quon::UniqueDir dir(::opendir(szPath));
  if (!dir) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  if ((flags & (ENUM_DIR_DIRECTORIES | ENUM_DIR_FILES)) == 0)
    flags |= ENUM_DIR_DIRECTORIES | ENUM_DIR_FILES;
  // The line matcher's rules, with the pattern prepared (upper-cased for a
  // caseless match) once for the whole listing.
  quon::LineMatcher matcher;
  if (szPattern != nullptr) {
    if (int e = matcher.prepare(szPattern, flags)) QUON_FAIL_WITH(e, -1);
  }

  const int dirFd = ::dirfd(dir.get());
  while (const dirent *e = ::readdir(dir.get())) {
    const char *name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // Relative to the open directory: no joined path to overflow or
    // truncate, and no race with a rename of the directory. Links followed.
    struct stat st;
    if (::fstatat(dirFd, name, &st, 0) != 0) continue;
    const bool wanted = (S_ISDIR(st.st_mode) && (flags & ENUM_DIR_DIRECTORIES) != 0) ||
                        (S_ISREG(st.st_mode) && (flags & ENUM_DIR_FILES) != 0);
    if (!wanted) continue;
    if (szPattern != nullptr) {
      const int m = matcher.match(name);
      if (m < 0) QUON_FAIL_WITH(matcher.failure(), -1);
      if (m == 0) continue;
    }
    // A listing that lost a name must not pass for the whole directory: fail
    // with the append's code (the names appended so far stay).
    if (QLIBCSzListPush(ppList, name) < 0) return -1;
  }
  return (*ppList)->nItem;
}
