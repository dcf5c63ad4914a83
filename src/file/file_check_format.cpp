#include <quoncore/file.h>

#include <cstring>

#include "internal/error.hpp"
#include "file/detail/pair_format.hpp"

QUON_UNIT("file_check_format");

extern "C" QUON_API int QLIBCIFileCheckFormat(const char *szFormat) {
  if (szFormat == nullptr) return 1;
  // "%s", then '=', then "%s", then a line feed, each at or after the last.
  const char *key = std::strstr(szFormat, "%s");
  const char *eq = key != nullptr ? std::strchr(key, '=') : nullptr;
  const char *value = eq != nullptr ? std::strstr(eq, "%s") : nullptr;
  const char *lf = value != nullptr ? std::strchr(value, '\n') : nullptr;
  if (lf == nullptr || !quon::pair_format_is_safe(szFormat)) {
    QUON_SET_ERR(ERR_BAD_FORMAT);
    return 0;
  }
  return 1;
}
