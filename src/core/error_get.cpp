/*
 * Returns the calling thread's last recorded error code without clearing it.
 */
#include <quoncore/error.h>

extern "C" QUON_API int QLIBCErrGet(void) { return quonerrno; }
