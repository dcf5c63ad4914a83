#include <quoncore/container.h>

extern "C" QUON_API const char *QLIBCSzHashRemoveKey(SzHash *pHash, const char *szKey) {
  if (pHash == nullptr || szKey == nullptr) return nullptr;
  int s = QLIBCGetLookDict(pHash, szKey);
  if (s < 0) return nullptr;
  // The value stays: a key NULL with a value set marks a deleted slot.
  pHash->pair[s].pszKey = nullptr;
  --pHash->nPair;
  return pHash->pair[s].pszValue;
}
