/*
 * run_capture: runs a program (no shell) for at most SECONDS, captures what it
 * writes to standard output and standard error in bounded buffers, and
 * reports how it ended.
 *
 *   run_capture SECONDS PROGRAM [ARGS...]
 *
 * Exits with the program's status, 128+N when signal N ended it, 124 when
 * the time limit passed, 1 when it could not be run (the library's error
 * state is printed), 2 on a usage error.
 */
#include <quoncore.h>
#include <stdio.h>
#include <stdlib.h>

/* Prints a captured stream; says so when the child wrote more than fits. */
static void show(const char *name, const char *text, size_t stored, size_t total) {
  printf("%s: %zu bytes", name, total);
  if (total > stored) printf(", first %zu kept", stored);
  printf("\n");
  /* fwrite, not printf: the output may hold NULs of its own. */
  fwrite(text, 1, stored, stdout);
  if (stored > 0 && text[stored - 1] != '\n') printf("\n");
}

int main(int argc, char **argv) {
  /* The buffers bound what is kept; the rest is read and counted, so a
   * talkative child never blocks on a full pipe. */
  static char out[4096], err[1024];
  QuonRunResult res;
  char *end;
  long seconds;

  if (argc < 3) {
    fprintf(stderr, "usage: run_capture SECONDS PROGRAM [ARGS...]\n");
    return 2;
  }
  seconds = strtol(argv[1], &end, 10);
  if (*argv[1] == '\0' || *end != '\0' || seconds < 1 || seconds > 86400) {
    fprintf(stderr, "run_capture: bad SECONDS %s\n", argv[1]);
    return 2;
  }

  if (QUONProcRun(argv + 2, NULL, QUON_RUN_SEARCH_PATH, (int)(seconds * 1000), out, sizeof(out), err,
                  sizeof(err), &res) != 0) {
    fprintf(stderr, "run_capture: cannot run %s: %s (0x%04X at %s:%d)\n", argv[2], QUONErrText(QLIBCErrGet()),
            QLIBCErrGet(), QLIBCErrorGetFile(), QLIBCErrorGetLine());
    return 1;
  }
  show("stdout", out, res.cbOut, res.cbOutTotal);
  show("stderr", err, res.cbErr, res.cbErrTotal);
  switch (res.nEnd) {
    case QUON_RUN_EXITED:
      printf("exited with status %d\n", res.nStatus);
      return res.nStatus;
    case QUON_RUN_SIGNALED:
      printf("ended by signal %d\n", res.nStatus);
      return 128 + res.nStatus;
    default: /* QUON_RUN_TIMEOUT: its process group has been killed and reaped */
      printf("timed out after %ld s\n", seconds);
      return 124;
  }
}
