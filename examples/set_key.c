/*
 * set_key: reads a key of a configuration file, sets it to a new value under
 * the file's named lock, and reads it back.
 *
 *   set_key FILE KEY VALUE
 *
 * Exits 0 on success, 1 when an operation fails (the library's error state is
 * printed), 2 on a usage error.
 */
#include <quoncore.h>
#include <stdio.h>
#include <string.h>


static int report(const char *what) {
  fprintf(stderr, "set_key: %s failed: error 0x%04X at %s:%d\n", what, QLIBCErrGet(),
          QLIBCErrorGetFile(), QLIBCErrorGetLine());
  return 1;
}

int main(int argc, char **argv) {
  char value[256];
  int rc;

  if (argc != 4) {
    fprintf(stderr, "usage: set_key FILE KEY VALUE\n");
    return 2;
  }
  rc = QLIBCFileGetKeyValue(argv[1], argv[2], value, (int)sizeof(value), 0);
  if (rc > 0)
    printf("old: %s=%s\n", argv[2], value);
  else if (rc == 0)
    printf("old: %s is not set\n", argv[2]);
  else
    return report("QLIBCFileGetKeyValue");

  /* The lock that serialises edits of the information file: exclusive,
   * non-blocking, retried for up to five seconds. */
  if (QLIBCFileLock(QUON_LOCK_INFO_EDIT, QUON_LOCK_INFO_SECONDS) < 0)
    return report("QLIBCFileLock");
  rc = QLIBCFileSetKeyValue(argv[1], argv[2], argv[3], "%s=\"%s\"\n");
  /* Release before reporting, so a failed write never keeps others waiting. */
  QLIBCFileUnlock(QUON_LOCK_QUONINFO);
  if (rc < 0)
    return report("QLIBCFileSetKeyValue");

  if (QLIBCFileGetKeyValue(argv[1], argv[2], value, (int)sizeof(value), 0) < 0)
    return report("QLIBCFileGetKeyValue");
  printf("new: %s=%s\n", argv[2], value);
  return strcmp(value, argv[3]) == 0 ? 0 : 1;
}
