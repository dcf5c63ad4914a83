/* Edits a shared configuration file under a lock of its own, as every
 * cooperating writer of that file must: no file call locks by itself. */
#include <quoncore.h>
#include <stdio.h>

int main(void) {
  const char *path = "/tmp/app.conf";
  char value[64];
  int fd = -1, ok;

  if (QLIBCFileLockTimeByFile("/tmp/app.conf.lock", QUON_LOCK_FILE_EXCLUSIVE, 5, &fd) != 1) {
    fprintf(stderr, "lock: %s\n", QUONErrText(QLIBCErrGet()));
    return 1;
  }
  ok = QLIBCFileSetKeyValue(path, "port", "8080", "%s = %s\n") == 1 &&
       QLIBCFileGetKeyValue(path, "port", value, (int)sizeof value, 0) > 0;
  QLIBCFileUnlockByFile(fd);
  if (!ok) return 1;
  printf("port is %s\n", value);
  return 0;
}
