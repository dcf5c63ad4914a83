/*
 * Releases a set with one free; null is a no-op.
 */
#include <quoncore/container.h>

#include <cstdlib>

extern "C" QUON_API void QLIBCSzHashSetFree(SzHashSet *pSet) { std::free(pSet); }
