/*
 * Frees the whole table at once, since slots and pool texts share its block.
 */
#include <quoncore/container.h>

#include <cstdlib>

extern "C" QUON_API void QLIBCSzHashFree(SzHash *pHash) { std::free(pHash); }
