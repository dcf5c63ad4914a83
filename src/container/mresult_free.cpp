/*
 * Releases a record's single block with free; null does nothing.
 */
#include <quoncore/container.h>

#include <cstdlib>

extern "C" QUON_API void QLIBCMResultFree(MResult *pMResult) { std::free(pMResult); }
