/*
 * Frees the node block alone; its data and its neighbours' links are left untouched.
 */
#include <quoncore/container.h>

#include <cstdlib>

extern "C" QUON_API void QLIBCDListNodeFree(DListNode *pNode) { std::free(pNode); }
