/* Tells a missing key (a result of 0 with ERR_KEY_NOT_FOUND) from a
 * failure (-1): the two look the same to a caller that tests for > 0. */
#include <quoncore.h>
#include <stdio.h>

int main(void) {
  char value[64];
  int rc;

  if (QLIBCFileSetKeyValue("/tmp/example.conf", "mode", "fast", NULL) != 1) return 1;
  rc = QLIBCFileGetKeyValue("/tmp/example.conf", "missing", value, (int)sizeof value, 0);
  if (rc > 0)
    printf("value %s\n", value);
  else if (rc == 0 && QLIBCErrGet() == ERR_KEY_NOT_FOUND)
    printf("no such key\n");
  else
    return 1;
  return 0;
}
