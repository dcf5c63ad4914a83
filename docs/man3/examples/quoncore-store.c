/* Writes a record into a store and reads it back. A writer works on a
 * private copy that only a successful close puts in the store's place. The
 * value read is not NUL-terminated by the store: its length is *pcbValue. */
#include <quoncore.h>
#include <fcntl.h>
#include <stdio.h>

int main(void) {
  const char *path = "/tmp/example.db";
  BdbHandle *db = QLIBCBdbOpen(path, O_RDWR | O_CREAT, 0);
  void *value = NULL;
  size_t cbValue = 0;

  if (db == NULL) return 1;
  if (QLIBCBdbSet(db, "color", 5, "blue", 4) != 0 || QLIBCBdbClose(db) != 0) return 1;
  db = QLIBCBdbOpen(path, O_RDONLY, 0);
  if (db == NULL || QLIBCBdbGet(db, "color", 5, &value, &cbValue) != 0) return 1;
  printf("color = %.*s\n", (int)cbValue, (const char *)value);
  QLIBCBdbFree(value);
  return QLIBCBdbClose(db) == 0 ? 0 : 1;
}
