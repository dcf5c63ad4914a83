/*
 * Releases a malloc-family buffer; a null pointer does nothing.
 */
#include <quoncore/store.h>

#include <cstdlib>

extern "C" QUON_API void QLIBCBdbFree(void *p) { std::free(p); }
