/*
 * Looks up one key in a section: the file is loaded whole, get_value searches the text, and the
 * value is copied out as a C string. The result is the buffer size needed, not the length.
 */
#include <quoncore/ext.h>

#include <cstring>

#include "file/detail/section_edit.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_section_get");

extern "C" QUON_API int QUONFileSectionGet(const char *szPath, const char *szSection,
                                           const char *szKey, char *szOut, int cbOut) {
  QUON_REQUIRE(szPath != nullptr && szSection != nullptr && szKey != nullptr && cbOut >= 0 &&
                   (szOut != nullptr || cbOut == 0),
               -1);
  // Whatever happens below, a failure never leaves old or partial text.
  if (cbOut > 0) szOut[0] = '\0';
  quon::section::Bytes text;
  if (int e = quon::section::read_file(szPath, text)) QUON_FAIL_WITH(e, -1);
  const auto r = quon::section::get_value(text.view(), szSection, szKey);
  if (!r.value) {
    QUON_SET_ERR(r.sectionFound ? ERR_KEY_NOT_FOUND : ERR_SECTION_NOT_FOUND);
    return 0;
  }
  // The terminator counts: "abc" gives 4 and an empty value gives 1, so 0 is left to mean not
  // found.
  const size_t need = r.value->size() + 1;
  if (need > static_cast<size_t>(INT32_MAX)) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  // A null buffer, allowed only with cbOut 0, just asks for the size.
  if (szOut != nullptr) {
    if (need > static_cast<size_t>(cbOut)) {
      QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
      return -1;
    }
    std::memcpy(szOut, r.value->data(), r.value->size());
    szOut[r.value->size()] = '\0';
  }
  return static_cast<int>(need);
}
