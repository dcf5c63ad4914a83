/*
 * Removes every section of the name: flags 0 means drop, not replace.
 */
#include <quoncore/file.h>

extern "C" QUON_API int QLIBCFileRemoveSection(const char *szPath, const char *szSection) {
  return QLIBCIFileModifySection(szPath, szSection, nullptr, nullptr, 0, nullptr);
}
