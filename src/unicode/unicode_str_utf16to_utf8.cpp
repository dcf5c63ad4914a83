#include <quoncore/unicode.h>

#include "unicode/detail/convertor_cache.hpp"
#include "internal/error.hpp"
#include "unicode/detail/unicode_text.hpp"

QUON_UNIT("unicode_str_utf16to_utf8");

namespace {

// Units from the start, the byte-order mark included, up to the first zero
// unit; 0 when the text does not begin with a byte-order mark. Reads no byte
// past the zero unit.
size_t units_with_mark(const unsigned char *s) {
  if (!((s[0] == 0xFE && s[1] == 0xFF) || (s[0] == 0xFF && s[1] == 0xFE))) return 0;
  size_t m = 1;
  while (s[2 * m] != 0 || s[2 * m + 1] != 0) ++m;
  return m;
}

}  // namespace

extern "C" QUON_API int QLIBCUnicodeStrUTF16ToUTF8(const char *szIn, char *szOut, int cbOut) {
  QUON_REQUIRE(szIn != nullptr, -1);
  QUON_REQUIRE(!quon::uni::bad_output(szOut, cbOut), -1);
  UConverter *conv = QLIBCUnicodeIOpenConvertor(1);
  if (conv == nullptr) return -1;

  const size_t m = units_with_mark(reinterpret_cast<const unsigned char *>(szIn));
  int32_t cap = 0, u = 0, L = 0;
  // Without a mark there is no length to size the buffer by.
  if (m == 0 || !quon::uni::capacity_for(m, 2, &cap)) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  quon::uni::U16Buf text;
  quon::uni::U8Buf out;
  // The converter takes the byte order from the mark and drops it.
  int rc = quon::uni::codepage_to_utf16(1, conv, szIn, static_cast<int32_t>(2 * m), cap, text, &u);
  if (rc == 0) rc = quon::uni::utf16_to_utf8(text.data(), u, out, &L);
  if (rc != 0) {
    QUON_SET_ERR(rc);
    return -1;
  }
  return quon::uni::deliver(out.data(), L, szOut, cbOut);
}
