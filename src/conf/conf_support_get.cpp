#include <quoncore/file.h>
#include <quoncore/info.h>

#include <strings.h>

#include "internal/info_files.hpp"

extern "C" QUON_API int QLIBCSupportGet(const char *szKey) {
  if (szKey == nullptr) return 0;
  // Five bytes hold "yes" in any case; a longer value fails the look-up.
  char value[5] = {};
  if (QLIBCFileGetKeyValue(quon::kFactoryInfoFile, szKey, value, sizeof value, 0) < 0) return 0;
  return ::strcasecmp(value, "yes") == 0 ? 1 : 0;
}
