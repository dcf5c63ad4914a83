/*
 * errtext: reads a key of a configuration file into a small buffer and, when
 * the call fails, says why in words; or lists every error code.
 *
 *   errtext FILE KEY     print KEY's value, or the reason it cannot be read
 *   errtext -l           list the error codes: value, name, text
 *
 * Exits 0 on success, 1 when the look-up fails, 2 on a usage error.
 */
#include <quoncore.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  char value[16]; /* small on purpose: a longer value is a failure too */
  const char *name;
  int code, rc;

  if (argc == 2 && strcmp(argv[1], "-l") == 0) {
    /* Every code is 0 or a multiple of 0x100 below 0x10000; QUONErrName
     * gives NULL for a value that is no code. */
    for (code = 0; code < 0x10000; code += 0x100)
      if (QUONErrName(code) != NULL) printf("0x%04X %-22s %s\n", code, QUONErrName(code), QUONErrText(code));
    return 0;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: errtext FILE KEY | errtext -l\n");
    return 2;
  }

  rc = QLIBCFileGetKeyValue(argv[1], argv[2], value, (int)sizeof(value), 0);
  if (rc > 0) {
    printf("%s=%s\n", argv[2], value);
    return 0;
  }
  /* The error state is meaningful right after a failed call only: read it
   * before anything else runs. A missing key is a result of 0 with
   * ERR_KEY_NOT_FOUND, the other failures are -1. */
  code = QLIBCErrGet();
  name = QUONErrName(code);
  fprintf(stderr, "errtext: %s: %s: %s (%s, recorded at %s:%d)\n", argv[1], argv[2], QUONErrText(code),
          name != NULL ? name : "no code", QLIBCErrorGetFile(), QLIBCErrorGetLine());
  return 1;
}
