/*
 * Compares a key's value in a file with an expected text, ignoring case, and lets the caller
 * choose the answer for a key without a value.
 */
#include <quoncore/file.h>

#include <strings.h>

#include "internal/error.hpp"

QUON_UNIT("file_check_key_value");

extern "C" QUON_API int QLIBCFileCheckKeyValue(const char *szPath, const char *szKey,
                                               const char *szExpected, unsigned int uIfMissing) {
  QUON_REQUIRE(szKey != nullptr && szExpected != nullptr && szPath != nullptr, 0);
  // Room for 511 characters and the terminator; a longer value fails the lookup and gives 0, not
  // uIfMissing.
  char value[512];
  int n = QLIBCFileGetKeyValue(szPath, szKey, value, sizeof value, 0);
  if (n < 0) {
    auto inner = quon::err_snapshot();
    QUON_LOG(LOG_DEBUG, "QLIBCFileGetKeyValue(%s) failed [0x%04X %s:%d]", szKey, inner.code,
             inner.unit ? inner.unit : "", inner.line);
    return 0;
  }
  if (n == 0) return static_cast<int>(uIfMissing);
  return ::strcasecmp(value, szExpected) == 0 ? 1 : 0;
}
