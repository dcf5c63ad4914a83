#include <quoncore/container.h>
#include <quoncore/file.h>

#include "internal/container_ptr.hpp"
#include "internal/error.hpp"

QUON_UNIT("file_set_section_value");

extern "C" QUON_API int QLIBCFileSetSectionValue(const char *szFile, const char *szSection,
                                                 const char *szKey, const char *szValue) {
  QUON_CHECK_ARG(((void *)0) != szFile, -1);
  QUON_CHECK_ARG(((void *)0) != szSection, -1);
  QUON_CHECK_ARG(((void *)0) != szKey, -1);
  QUON_CHECK_ARG(NULL != szValue, -1);
  quon::UniqueHash table(QLIBCSzHashAlloc(1024));
  if (!table) return -1;
  // A missing section is not created, nor is an empty one extended: the
  // reader's code (ERR_SECTION_NOT_FOUND or ERR_NONE) tells which.
  if (QLIBCFileGetSection(szFile, szSection, table.addr()) <= 0) return -1;
  if (QLIBCSzHashSetValue(table.addr(), szKey, szValue) < 0) return -1;
  if (QLIBCFileSetSection(szFile, szSection, nullptr, table.get(), nullptr) < 1) return -1;
  return 0;
}
