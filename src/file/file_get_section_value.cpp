#include <quoncore/container.h>
#include <quoncore/file.h>
#include <quoncore/str.h>

#include "internal/error.hpp"
#include "internal/container_ptr.hpp"

QUON_UNIT("file_get_section_value");

extern "C" QUON_API int QLIBCFileGetSectionValue(const char *szFile, const char *szSection,
                                                 const char *szKey, char *szValue, int cbValue) {
  QUON_CHECK_ARG(((void *)0) != szFile, -1);
  QUON_CHECK_ARG(((void *)0) != szSection, -1);
  QUON_CHECK_ARG(((void *)0) != szKey, -1);
  QUON_CHECK_ARG(((void *)0) != szValue, -1);
  QUON_CHECK_ARG(0 < cbValue, -1);
  // Unless a value is copied, the caller's buffer holds the empty string,
  // never old or truncated text.
  szValue[0] = '\0';
  quon::UniqueHash table(QLIBCSzHashAlloc(1024));
  if (!table) return -1;  // the table's code stands
  if (QLIBCFileGetSection(szFile, szSection, table.addr()) <= 0) {
    QUON_SET_ERR(ERR_SECTION_NOT_FOUND);
    return -1;
  }
  const char *value = QLIBCSzHashGetValue(table.get(), szKey);
  if (value == nullptr) {
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return -1;
  }
  if (QLIBCStrSnprintf(szValue, static_cast<size_t>(cbValue), "%s", value) < 0) {
    szValue[0] = '\0';
    return -1;  // ERR_SNPRINTF_TRUNCATED stands
  }
  return 0;
}
