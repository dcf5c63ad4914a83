/* Converts UTF-8 to a legacy code page and back, and compares caselessly.
 * Conversions copy only when the whole result fits; comparisons return -2
 * on failure. */
#include <quoncore.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  const char *text = "caf\xc3\xa9";
  char legacy[16], back[16];
  int cmp;

  if (QLIBCUnicodeStrUTF8ToCP(QUON_CP_WIN_WESTEURO_1252, text, legacy, (int)sizeof legacy) < 0) return 1;
  if (QLIBCUnicodeStrCPToUTF8(QUON_CP_WIN_WESTEURO_1252, legacy, back, (int)sizeof back) < 0) return 1;
  cmp = QLIBCUnicodeUTF8StrCaseCmp(text, "CAF\xc3\x89");
  if (cmp == -2) return 1;
  printf("%zu bytes in windows-1252, round trip %s, caseless equal: %s\n", strlen(legacy),
         strcmp(back, text) == 0 ? "exact" : "changed", cmp == 0 ? "yes" : "no");
  return 0;
}
