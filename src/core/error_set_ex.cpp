#include <quoncore/error.h>

#include "core/detail/error_state.hpp"

// The code is exported so callers can read and clear it without a call; unit
// and line stay private to the library. __thread: no dynamic initialisation,
// so C callers and C++ callers see plain TLS.
QUON_API __thread int quonerrno = 0;

namespace quon {
__thread const char *tls_err_unit = nullptr;
__thread int tls_err_line = 0;
}  // namespace quon

extern "C" QUON_API void QLIBCErrSetEx(unsigned int code, const char *szUnit, int line) {
  quonerrno = static_cast<int>(code);
  quon::tls_err_unit = szUnit;
  quon::tls_err_line = line;
}
