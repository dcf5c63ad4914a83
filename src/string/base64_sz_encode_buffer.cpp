/*
 * Encodes all input bytes, zeros included, into the shared static buffer.
 */
#include <quoncore/str.h>

extern "C" QUON_API char *QLIBCBase64SzEncodeBuffer(const void *pIn, int cbIn) {
  return QLIBCBase64SzEncodeBuf(pIn, cbIn, 0);
}
