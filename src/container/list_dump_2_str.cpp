#include <quoncore/container.h>

#include <cstdint>
#include <cstring>

#include "internal/error.hpp"

QUON_UNIT("list_dump_2_str");

extern "C" QUON_API int QLIBCSzListDump2Str(const SzList *pList, const char *szSep, char *szBuf,
                                            int cbBuf) {
  if (pList == nullptr || szSep == nullptr || szBuf == nullptr || cbBuf < 1) {
    QUON_LOG(LOG_ERR, "Parameter error");
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
  size_t sepLen = std::strlen(szSep);
  // Summed in 64 bits: a long separator or many items must not wrap past
  // the buffer's size.
  int64_t total = 0;
  char *out = szBuf;
  for (int i = 0; i < pList->nItem; ++i) {
    const char *item = pList->pszItem[i];
    size_t len = std::strlen(item), sep = i > 0 ? sepLen : 0;
    total += static_cast<int64_t>(len) + static_cast<int64_t>(sep);
    if (total >= cbBuf) {
      // What fits stays joined and terminated: the rest is still zeroes.
      QUON_SET_ERR(ERR_DUMP_OVERFLOW);
      return -1;
    }
    std::memcpy(out, szSep, sep);
    std::memcpy(out + sep, item, len);
    out += sep + len;
  }
  return static_cast<int>(total);
}
