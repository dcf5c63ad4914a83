/*
 * Releases a list together with its texts, which share one block.
 */
#include <quoncore/container.h>

#include <cstdlib>

extern "C" QUON_API void QLIBCSzListFree(SzList *pList) { std::free(pList); }
