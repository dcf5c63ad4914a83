/*
 * Encodes into the shared buffer, stopping at a group that begins with zero.
 */
#include <quoncore/str.h>

extern "C" QUON_API char *QLIBCBase64SzEncodeOneLine(const void *pIn, int cbIn) {
  return QLIBCBase64SzEncodeBuf(pIn, cbIn, 1);
}
