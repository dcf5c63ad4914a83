#include <quoncore/container.h>
#include <quoncore/file.h>

#include <cstdio>

#include "internal/error.hpp"
#include "file/detail/pair_format.hpp"

QUON_UNIT("hash_file_hash2file");

extern "C" QUON_API int QLIBCFileHash2File(FILE *pStream, const char *szSection,
                                           const SzHash *pHash, const char *szFormat) {
  const char *format = szFormat != nullptr ? szFormat : quon::kDefaultPairFormat;
  // Refused before anything is written: the caller's file stays as it was.
  if (QLIBCIFileCheckFormat(format) != 1) {
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  QUON_REQUIRE(pStream != nullptr, -1);
  if (szSection != nullptr && std::fprintf(pStream, "[%s]\n", szSection) < 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  if (pHash == nullptr) return 0;
  for (int i = 0; i < pHash->nSlot; ++i) {
    const SzHashPair &slot = pHash->pair[i];
    if (slot.pszKey == nullptr || slot.pszValue == nullptr) continue;  // empty or deleted
    // The format was checked above: two "%s" at most, nothing else.
    if (std::fprintf(pStream, format, slot.pszKey, slot.pszValue) < 0) {
      QUON_SET_ERR(ERR_WRITE_FAILED);
      return -1;
    }
  }
  return 0;
}
