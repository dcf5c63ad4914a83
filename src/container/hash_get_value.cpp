/*
 * Looks up a key's value, null when absent. The text lies in the table's pool, so growth
 * invalidates it.
 */
#include <quoncore/container.h>

extern "C" QUON_API const char *QLIBCSzHashGetValue(const SzHash *pHash, const char *szKey) {
  if (pHash == nullptr || szKey == nullptr) return nullptr;
  int s = QLIBCGetLookDict(pHash, szKey);
  return s < 0 ? nullptr : pHash->pair[s].pszValue;
}
