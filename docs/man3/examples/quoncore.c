/* Sets a key and reads it back, saying why in words when a call fails. */
#include <quoncore.h>
#include <stdio.h>

int main(void) {
  const char *path = "/tmp/example.conf";
  char value[64];

  if (QLIBCFileSetKeyValue(path, "port", "8080", NULL) != 1 ||
      QLIBCFileGetKeyValue(path, "port", value, (int)sizeof value, 0) <= 0) {
    fprintf(stderr, "%s: %s (%s at %s:%d)\n", path, QUONErrText(QLIBCErrGet()),
            QUONErrName(QLIBCErrGet()), QLIBCErrorGetFile(), QLIBCErrorGetLine());
    return 1;
  }
  printf("port=%s\n", value);
  return 0;
}
