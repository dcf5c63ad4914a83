/* A critical section shared by every process that uses the same key. The
 * semaphore calls report through errno, not the error state. */
#include <quoncore.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  int sem = QLIBCSemOpen(0x51554f4e);

  if (sem < 0) {
    fprintf(stderr, "semaphore: %s\n", strerror(errno));
    return 1;
  }
  if (QLIBCSemLock(sem) != 0) {
    QLIBCSemClose(sem);
    return 1;
  }
  printf("in the critical section\n");
  QLIBCSemUnlock(sem);
  QLIBCSemClose(sem);
  return 0;
}
