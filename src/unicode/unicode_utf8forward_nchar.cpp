#include <quoncore/unicode.h>

#include <unicode/utf8.h>

#include <cstring>

#include "internal/error.hpp"

QUON_UNIT("unicode_utf8forward_nchar");

extern "C" QUON_API char *QLIBCUnicodeUTF8ForwardNChar(const char *szIn, int n) {
  QUON_REQUIRE(szIn != nullptr && n >= 1, nullptr);
  const size_t len = std::strlen(szIn);
  // ICU's step takes 32-bit offsets; a longer text is walked in its first
  // 2 GiB only, which no n can pass anyway (n characters need n bytes).
  const int32_t length = len > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(len);
  const auto *s = reinterpret_cast<const uint8_t *>(szIn);
  int32_t i = 0;
  U8_FWD_N(s, i, length, n);
  return const_cast<char *>(szIn) + i;
}
