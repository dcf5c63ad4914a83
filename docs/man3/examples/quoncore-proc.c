/* Writes this process's pid file, reads it back and looks for processes by
 * name. */
#include <quoncore.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
  const char *pidFile = "/tmp/example.pid";
  int pids[16], n;

  if (QLIBCProcPidFileCreate(pidFile) != 0) return 1;
  if (QLIBCReadPidFile(pidFile) != (int)getpid()) return 1;
  n = QLIBCPs("init", pids, 16);
  if (n < 0) return 1;
  printf("pid file holds %d; %d process(es) named init\n", (int)getpid(), n);
  unlink(pidFile);
  return 0;
}
