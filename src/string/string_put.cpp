/*
 * Frees a heap string; free ignores NULL, so a NULL sz is harmless.
 */
#include <quoncore/str.h>

#include <cstdlib>

extern "C" QUON_API void QLIBCStrPut(char *sz) { std::free(sz); }
