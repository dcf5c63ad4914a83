/* Reads the error state right after a failed call: the code, and the source
 * unit and line of the check that failed. */
#include <quoncore.h>
#include <stdio.h>

int main(void) {
  char value[16];

  if (QLIBCFileGetKeyValue("/no/such/file.conf", "key", value, (int)sizeof value, 0) >= 0) return 1;
  printf("code 0x%04X, recorded at %s:%d\n", (unsigned)QLIBCErrGet(), QLIBCErrorGetFile(),
         QLIBCErrorGetLine());
  return QLIBCErrGet() == ERR_OPEN_FAILED ? 0 : 1;
}
