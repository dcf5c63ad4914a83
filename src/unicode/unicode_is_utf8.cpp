#include <quoncore/unicode.h>

// Tests the bit pattern only (overlong forms, surrogates and the five- and
// six-byte forms pass): callers use it to tell UTF-8 from code-page bytes,
// which a strict test would not tell better.
extern "C" QUON_API int QLIBCUnicodeIsUTF8(const char *sz) {
  if (sz == nullptr) return 1;
  const auto *p = reinterpret_cast<const unsigned char *>(sz);
  while (*p != 0) {
    const unsigned char b = *p++;
    int trail;
    if (b < 0x80) continue;
    if ((b & 0xE0) == 0xC0) trail = 1;
    else if ((b & 0xF0) == 0xE0) trail = 2;
    else if ((b & 0xF8) == 0xF0) trail = 3;
    else if ((b & 0xFC) == 0xF8) trail = 4;
    else if ((b & 0xFE) == 0xFC) trail = 5;
    else return 0;  // a continuation byte, FE or FF in lead position
    // A NUL fails the pattern test, so the walk never passes the end.
    for (; trail > 0; --trail)
      if ((*p++ & 0xC0) != 0x80) return 0;
  }
  return 1;
}
