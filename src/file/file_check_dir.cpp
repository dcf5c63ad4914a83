/*
 * Tells whether an absolute path names a directory, with symbolic links followed.
 */
#include <quoncore/file.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "internal/error.hpp"

QUON_UNIT("file_check_dir");

extern "C" QUON_API int QLIBCFileCheckDir(const char *szPath) {
  // Only absolute paths, and never the root itself.
  QUON_REQUIRE(szPath != nullptr && szPath[0] == '/' && szPath[1] != '\0', 0);
  struct stat st;
  if (::stat(szPath, &st) == 0) return S_ISDIR(st.st_mode) ? 1 : 0;
  // A missing path is an ordinary 0 and sets no code here; another stat failure, such as ENOTDIR,
  // does.
  if (errno != ENOENT) QUON_SET_ERR(ERR_STAT_FAILED);
  return 0;
}
