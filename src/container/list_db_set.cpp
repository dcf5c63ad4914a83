/*
 * Stores a list with the prefix flag set to 1.
 */
#include <quoncore/container.h>

extern "C" QUON_API int QLIBCListDBSet(BdbHandle *pDb, const char *szKey, const SzList *pList) {
  return QLIBCListDBSet1(pDb, szKey, pList, 1);
}
