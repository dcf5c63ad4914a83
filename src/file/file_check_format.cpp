/*
 * Validates a pair format string; a null format counts as valid, and a rejected one sets
 * ERR_BAD_FORMAT.
 */
#include <quoncore/file.h>

#include "internal/error.hpp"
#include "file/detail/pair_format.hpp"

QUON_UNIT("file_check_format");

extern "C" QUON_API int QLIBCIFileCheckFormat(const char *szFormat) {
  if (szFormat == nullptr) return 1;
  if (!quon::pair_format_is_valid(szFormat)) {
    QUON_SET_ERR(ERR_BAD_FORMAT);
    return 0;
  }
  return 1;
}
