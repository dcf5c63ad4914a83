/*
 * Returns the line recorded with the thread's last error, initially 0.
 */
#include <quoncore/error.h>

#include "core/detail/error_state.hpp"

extern "C" QUON_API int QLIBCErrorGetLine(void) { return quon::tls_err_line; }
