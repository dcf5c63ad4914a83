#include <quoncore/info.h>
#include <quoncore/unicode.h>

#include "internal/error.hpp"

QUON_UNIT("conf_code_page_set");

extern "C" QUON_API int QLIBCCodePageSet(int type, const char *szName) {
  if (szName == nullptr) {
    QUON_LOG(LOG_ERR, "Bad parameter.");
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // Only a listed name is ever stored, so every reader can map it.
  if (QLIBCCodepageValueParse(type, szName) < 0) {
    QUON_LOG(LOG_ERR, "Bad parameter (%s).", szName);
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const char *key = nullptr;
  switch (type) {
    case CODEPAGE_TYPE_SYSTEM: key = "codepage"; break;
    case CODEPAGE_TYPE_MEDIA_SERVICE: key = "codepage_mediaservice"; break;
    default:
      // Types 2 and 3 are views of the system setting, not settings of their own.
      QUON_LOG(LOG_ERR, "Bad parameter (%d).", type);
      QUON_SET_ERR(ERR_BAD_PARAMETER);
      return -1;
  }
  if (QLIBCINFOSetKeyValue(key, szName) < 0) {
    QUON_LOG(LOG_ERR, "Failed to set key value (%s).", szName);
    return -1;
  }
  return 0;
}
