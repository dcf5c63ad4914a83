/*
 * Looks for a directory named after the module in /sys/module: 1 if it is there, 0 if nothing is,
 * -1 for a bad name or another failure.
 */
#include <quoncore/proc.h>
#include <quoncore/str.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "internal/error.hpp"

QUON_UNIT("proc_module_is_load");

extern "C" QUON_API int QLIBCModuleIsLoad(const char *szModule) {
  QUON_REQUIRE(szModule != nullptr && *szModule != '\0', -1);
  // A module name is one path component: "../x" must not reach elsewhere.
  QUON_REQUIRE(std::strchr(szModule, '/') == nullptr, -1);
  // These names hold no slash but still resolve to directories: ".." would find /sys and count as
  // loaded.
  QUON_REQUIRE(std::strcmp(szModule, ".") != 0 && std::strcmp(szModule, "..") != 0, -1);
  char path[4096];
  if (QLIBCStrSnprintf(path, sizeof path, "/sys/module/%s", szModule) < 0) return -1;
  struct stat st;
  if (::stat(path, &st) != 0) {
    if (errno == ENOENT) return 0;
    QUON_SET_ERR(ERR_STAT_FAILED);
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) {
    QUON_SET_ERR(ERR_NOT_DIRECTORY);
    return -1;
  }
  return 1;
}
