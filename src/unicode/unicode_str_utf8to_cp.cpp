/*
 * Converts zero-terminated UTF-8 to a code page by way of UTF-16, with page 0 delivered without
 * conversion. The first error in rc skips the later steps and is the one reported.
 */
#include <quoncore/unicode.h>

#include <cstring>

#include "unicode/detail/convertor_cache.hpp"
#include "internal/outcome.hpp"
#include "unicode/detail/unicode_text.hpp"

QUON_UNIT("unicode_str_utf8to_cp");

extern "C" QUON_API int QLIBCUnicodeStrUTF8ToCP(unsigned int uCodePage, const char *szIn, char *szOut,
                                                int cbOut) {
  QUON_REQUIRE(szIn != nullptr, -1);
  QUON_REQUIRE(!quon::uni::bad_output(szOut, cbOut), -1);
  const size_t n = std::strlen(szIn);
  if (uCodePage == 0) {
    int L = 0;
    if (const int o = quon::uni::deliver_source(szIn, n, szOut, cbOut, &L)) QUON_FAIL_WITH(o, -1);
    return L;
  }
  UConverter *conv = QLIBCUnicodeIOpenConvertor(uCodePage);
  if (conv == nullptr) return -1;

  quon::uni::U16Buf text;
  quon::uni::U8Buf out;
  int32_t u = 0, cap = 0, L = 0;
  int rc = quon::uni::utf8_to_utf16(szIn, n, text, &u);
  if (rc == 0) {
    // One character more than the text: the UTF-16 converter puts a
    // byte-order mark in front, which c bytes per unit alone cannot hold.
    const int32_t c = ucnv_getMaxCharSize(conv);
    // With u = 10 and c = 3 the request is for 11 characters of 3 bytes each.
    if (!quon::uni::capacity_for(static_cast<size_t>(u) + 1, c, &cap) || !out.reserve(static_cast<size_t>(cap)))
      rc = ERR_OUT_OF_MEMORY;
  }
  if (rc == 0) {
    quon::uni::ConvertorLease lease(uCodePage, conv);
    UErrorCode st = U_ZERO_ERROR;
    // Without a converter st stays at success, and the rc test below keeps ERR_OUT_OF_MEMORY.
    if (lease.get() == nullptr) rc = ERR_OUT_OF_MEMORY;
    else L = ucnv_fromUChars(lease.get(), out.data(), cap, text.data(), u, &st);
    // U_FAILURE lets warnings pass, so a result without room for its zero byte still counts; L
    // carries its length.
    if (rc == 0 && U_FAILURE(st)) rc = ERR_UNICODE;
  }
  if (rc != 0) {
    QUON_SET_ERR(rc);
    return -1;
  }
  return quon::uni::deliver(out.data(), L, szOut, cbOut);
}
