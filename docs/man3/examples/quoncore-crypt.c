/* Seals a short text and opens it again. The buffers' sizes follow the
 * rules of each call: 4 * ceil(length / 3) + 1 and 3 * length / 4 + 1. */
#include <quoncore.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  const char *secret = "admin:s3cret";
  char sealed[4 * ((sizeof "admin:s3cret" + 1) / 3) + 1];
  char opened[sizeof sealed];

  if (QLIBCCryptSzEncrypt(secret, sealed, sizeof sealed) == NULL) return 1;
  if (QLIBCCryptSzDecrypt(sealed, opened, sizeof opened) == NULL) return 1;
  printf("sealed: %s\n", sealed);
  return strcmp(opened, secret) == 0 ? 0 : 1;
}
