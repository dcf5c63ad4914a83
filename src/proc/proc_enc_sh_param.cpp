#include <quoncore/proc.h>

#include <cstring>

extern "C" QUON_API int QLIBCEncShParam(const char *szSrc, char *szOut, int cbOut) {
  if (szSrc == nullptr || szOut == nullptr || cbOut < 1) return -1;
  int w = 0;
  for (const char *s = szSrc; *s != '\0'; ++s) {
    // A backslash before a newline would join lines instead of quoting it;
    // a quoted newline stays data.
    const char *piece = *s == '\n' ? "'\n'" : nullptr;
    const int len = piece != nullptr ? 3 : 2;
    // Room for the piece and the NUL, else end after the whole pieces so far.
    if (w + len >= cbOut) {
      szOut[w] = '\0';
      return -1;
    }
    if (piece != nullptr) {
      std::memcpy(szOut + w, piece, 3);
    } else {
      szOut[w] = '\\';
      szOut[w + 1] = *s;
    }
    w += len;
  }
  szOut[w] = '\0';
  return 0;
}
