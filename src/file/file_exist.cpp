/*
 * Answers 1 only for a regular file, with symbolic links followed.
 */
#include <quoncore/file.h>

#include <sys/stat.h>

extern "C" QUON_API int QLIBCFileExist(const char *szPath) {
  struct stat st;
  return szPath != nullptr && ::stat(szPath, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}
