#include <quoncore/file.h>

#include <strings.h>

#include "internal/error.hpp"
#include "internal/heap_buf.hpp"

QUON_UNIT("file_check_key_value");

extern "C" QUON_API int QLIBCFileCheckKeyValue(const char *szPath, const char *szKey,
                                               const char *szExpected, unsigned int uIfMissing) {
  QUON_REQUIRE(szKey != nullptr && szExpected != nullptr && szPath != nullptr, 0);
  const quon::ErrSnapshot before = quon::err_snapshot();
  char small[512];
  const char *value = small;
  int n = QLIBCFileGetKeyValue(szPath, szKey, small, sizeof small, 0);
  // A longer value is compared whole: looked up again into a buffer of the
  // size the look-up asks for. The file may be replaced between the two
  // reads by a longer value, hence the few more tries.
  quon::HeapBuf<char> big;
  bool grew = false;
  for (int tries = 0; n < 0 && QLIBCErrGet() == ERR_BUFFER_TOO_SMALL && tries < 4; ++tries) {
    const int need = QLIBCFileGetKeyValue(szPath, szKey, nullptr, 0, 0);
    if (need <= 0) {
      n = need;
      break;
    }
    if (!big.reserve(static_cast<size_t>(need))) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      n = -1;
      break;
    }
    n = QLIBCFileGetKeyValue(szPath, szKey, big.data(), need, 0);
    value = big.data();
    grew = true;
  }
  if (n < 0) {
    auto inner = quon::err_snapshot();
    QUON_LOG(LOG_DEBUG, "QLIBCFileGetKeyValue(%s) failed [0x%04X %s:%d]", szKey, inner.code,
             inner.unit ? inner.unit : "", inner.line);
    return 0;
  }
  if (n == 0) return static_cast<int>(uIfMissing);
  // The short buffer's refusal was no failure of this call.
  if (grew) quon::err_restore(before);
  return ::strcasecmp(value, szExpected) == 0 ? 1 : 0;
}
