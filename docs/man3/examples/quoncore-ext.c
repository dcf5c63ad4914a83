/* Changes one key of a sectioned file (only that line changes) and reads it
 * back; a failure is reported in words. */
#include <quoncore.h>
#include <stdio.h>

int main(void) {
  const char *path = "/tmp/shares.conf";
  char value[64];
  FILE *f = fopen(path, "w");

  if (f == NULL) return 1;
  fputs("[global]\n    workgroup = WORKGROUP\n", f);
  fclose(f);
  if (QUONFileSectionSet(path, "global", "workgroup", "CORP") < 0 ||
      QUONFileSectionGet(path, "global", "workgroup", value, (int)sizeof value) <= 0) {
    fprintf(stderr, "%s: %s (%s)\n", path, QUONErrText(QLIBCErrGet()), QUONErrName(QLIBCErrGet()));
    return 1;
  }
  printf("workgroup = %s\n", value);
  return 0;
}
