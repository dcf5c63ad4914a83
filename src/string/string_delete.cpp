/*
 * Hands the work to QLIBCStrReplace, so its size check, first-match rule and return values apply.
 */
#include <quoncore/str.h>

extern "C" QUON_API int QLIBCStrDelete(char *szText, const char *szNeedle, char *szOut, int cbOut) {
  return QLIBCStrReplace(szText, szNeedle, "", szOut, cbOut);
}
