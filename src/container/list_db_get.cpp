/*
 * Loads a stored list with the prefix flag set to 1.
 */
#include <quoncore/container.h>

extern "C" QUON_API SzList *QLIBCListDBGet(BdbHandle *pDb, const char *szKey) {
  return QLIBCListDBGet1(pDb, szKey, 1);
}
