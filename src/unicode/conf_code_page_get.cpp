/*
 * Reads a stored code page name from the current info file and maps it to its numeric id.
 * *puCodePage is written only on success.
 */
#include <quoncore/file.h>
#include <quoncore/unicode.h>

#include "internal/error.hpp"
#include "internal/info_files.hpp"

QUON_UNIT("conf_code_page_get");

extern "C" QUON_API int QLIBCCodePageGet(int type, unsigned int *puCodePage) {
  QUON_REQUIRE(puCodePage != nullptr, -1);
  // Types other than the media service share one key; the type still reaches the parser below.
  const char *key = type == CODEPAGE_TYPE_MEDIA_SERVICE ? "codepage_mediaservice" : "codepage";
  // Value names are short; eight bytes hold every one of them.
  char value[8] = {};
  if (QLIBCFileGetKeyValue(quon::kCurrentInfoFile, key, value, sizeof value, 0) <= 0) return -1;
  int id = QLIBCCodepageValueParse(type, value);
  if (id < 0) return -1;
  *puCodePage = static_cast<unsigned int>(id);
  return 0;
}
