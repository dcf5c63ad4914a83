/* Formats into a fixed buffer (truncation is a failure, not a silent cut),
 * trims a value read from a file and encodes bytes in Base64. */
#include <quoncore.h>
#include <stdio.h>

int main(void) {
  char path[32], value[] = "  \"Shelf A\"  \n";
  const unsigned char bytes[] = {0xde, 0xad, 0xbe, 0xef};

  if (QLIBCStrSnprintf(path, sizeof path, "/run/%s/%d.pid", "app", 42) < 0) return 1;
  if (QLIBCStrSnprintf(path, 8, "%s", "far too long for eight bytes") >= 0) return 1;
  if (QLIBCStrTrimSpace(value, NULL) < 0) return 1;
  printf("[%s] %s\n", value, QLIBCBase64SzEncodeBuf(bytes, (int)sizeof bytes, 0));
  return 0;
}
