#include <quoncore/str.h>

namespace {
// Shared by every caller, by design of the interface: a result lives until
// the next call from any thread.
char g_encodeBuf[3072];
}  // namespace

extern "C" QUON_API char *QLIBCBase64SzEncodeBuf(const void *pIn, int cbIn, int fStopAtNul) {
  if (pIn == nullptr) return nullptr;
  QLIBCBase64SzEncodeFull(pIn, cbIn, g_encodeBuf, static_cast<int>(sizeof g_encodeBuf), fStopAtNul);
  return g_encodeBuf;
}
