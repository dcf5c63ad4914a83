/*
 * Returns the number of live pairs, or -1 for a null table.
 */
#include <quoncore/container.h>

extern "C" QUON_API int QLIBCSzHashGetLength(const SzHash *pHash) {
  return pHash == nullptr ? -1 : pHash->nPair;
}
