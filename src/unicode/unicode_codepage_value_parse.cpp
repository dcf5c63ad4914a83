#include <quoncore/unicode.h>

#include <strings.h>

#include "internal/error.hpp"
#include "unicode/detail/codepage_value_names.hpp"

QUON_UNIT("unicode_codepage_value_parse");

namespace {

// Identifiers below this are Unicode encodings, which have no Macintosh
// counterpart: first + 20 would name an unrelated Windows page.
constexpr int kFirstLegacyPage = 2;
constexpr int kMacintoshOffset = 20;

}  // namespace

extern "C" QUON_API int QLIBCCodepageValueParse(int type, const char *szName) {
  if (szName == nullptr) {
    QUON_LOG(LOG_ERR, "Bad parameter (%d).", type);
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  for (const quon::unicode::CodePageName &e : quon::unicode::kValueNames) {
    if (::strcasecmp(e.name, szName) != 0) continue;
    switch (type) {
      case CODEPAGE_TYPE_SYSTEM:
      case CODEPAGE_TYPE_MEDIA_SERVICE:
        return e.first;
      case CODEPAGE_TYPE_SYSTEM_LEGACY:
        return e.second;
      case CODEPAGE_TYPE_SYSTEM_MAC:
        return e.first < kFirstLegacyPage ? e.first : e.first + kMacintoshOffset;
      default:
        QUON_LOG(LOG_ERR, "Bad parameter (%d).", type);
        QUON_SET_ERR(ERR_BAD_PARAMETER);
        return -1;
    }
  }
  return -1;  // an unknown name is an answer, not a fault
}
