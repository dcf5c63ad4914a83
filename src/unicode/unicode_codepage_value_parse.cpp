#include <quoncore/unicode.h>

#include <strings.h>

#include "internal/error.hpp"

QUON_UNIT("unicode_codepage_value_parse");

namespace {

struct CodePageName {
  const char *name;
  int first;   // Windows-family page (types 1 and 4)
  int second;  // the older page of the same script (type 2)
};

// Searched in this order; the first name equal ignoring case wins.
constexpr CodePageName kNames[] = {
    {"utf8", 0, 0},   {"utf16", 1, 1},  {"enu", 17, 2},  {"fre", 17, 4},  {"ger", 17, 4},
    {"ita", 17, 4},   {"spn", 17, 4},   {"tha", 10, 10}, {"cht", 14, 14}, {"chs", 12, 12},
    {"jpn", 11, 11},  {"krn", 13, 13},  {"ptb", 17, 4},  {"rus", 16, 9},  {"dan", 17, 4},
    {"nor", 17, 4},   {"sve", 17, 4},   {"nld", 17, 4},  {"gre", 18, 3},  {"heb", 20, 8},
    {"plk", 15, 5},   {"ptg", 17, 4},   {"hun", 15, 5},  {"trk", 19, 6},  {"csy", 15, 5},
    {"ara", 21, 21},
};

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
  for (const CodePageName &e : kNames) {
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
