/*
 * Returns the unit recorded with the thread's last error, initially null.
 */
#include <quoncore/error.h>

#include "core/detail/error_state.hpp"

extern "C" QUON_API const char *QLIBCErrorGetFile(void) { return quon::tls_err_unit; }
