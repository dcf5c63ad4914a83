/*
 * Processes: execution, forking, timed execution, pipes, process table, pid files, signals.
 *
 * Programs are always executed directly from a path and an argument vector:
 * no operation here passes a command line through a shell. A caller that
 * builds a shell command line itself quotes each untrusted piece with
 * QLIBCEncShParam.
 */
#ifndef QUONCORE_PROC_H
#define QUONCORE_PROC_H

#include <quoncore/common.h>

#include <stdio.h>
#include <sys/types.h>

QUON_EXTERN_C_BEGIN

/* ---- process table, pid files, signals, capabilities ---- */

/* A process's record, filled from "/proc/<pid>/status"; fields whose line is
 * absent stay 0. */
typedef struct ProcInfo {
  int32_t pid;   /* the id asked for */
  int32_t ppid;  /* "PPid:" */
  char name[16]; /* "Name:", at most 15 bytes and a NUL */
  char state;    /* first letter of "State:" */
  int32_t uid;   /* "Uid:" real */
  int32_t gid;   /* "Gid:" real */
  int32_t euid;  /* "Uid:" effective */
  int32_t egid;  /* "Gid:" effective */
} ProcInfo;

/* Finds the processes whose command line (arguments joined by spaces, first
 * 255 bytes), or else whose "/proc/<pid>/stat" line, contains szName (case
 * sensitive; "" matches every process). On a host, processes inside Docker
 * containers are left out. With pids, stores up to cPids ids and returns how
 * many; without (NULL), returns 1 if any matches, else 0. -1 with
 * ERR_BAD_PARAMETER (NULL name, cPids < 1 with an array), ERR_OPEN_FAILED or
 * ERR_READ_FAILED (/proc cannot be listed). Processes that vanish while examined are
 * skipped and leave ERR_OPEN_FAILED or ERR_READ_FAILED recorded. */
QUON_API int QLIBCPs(const char *szName, int *pids, int cPids);

/* 1 if QLIBCPs finds a process for szName, else 0 (NULL: 0 with
 * ERR_BAD_PARAMETER). */
QUON_API int QLIBCIsProcAlive(const char *szName);

/* Sends SIGTERM (SIGKILL when force is non-zero) to every process QLIBCPs
 * finds for szName (at most 256), waits 0.1 s without force, then sends
 * SIGKILL to whatever still matches. The caller itself is not excluded.
 * The number signalled in the first pass, or -1 (ERR_BAD_PARAMETER for a
 * NULL or empty name, which would match every process; QLIBCPs' failure). */
QUON_API int QLIBCKill(const char *szName, int force);

/* The process id held by a pid file ("<decimal pid>\n"); 0 if it holds no
 * number in 1..INT_MAX; -1 for a NULL path or a file that cannot be opened.
 * Records nothing. */
QUON_API int QLIBCReadPidFile(const char *szPidFile);

/* Writes the caller's id and a newline as szPidFile, replacing the file whole
 * (temporary file beside it, then rename). 0, or -1 with ERR_BAD_PARAMETER,
 * ERR_OPEN_FAILED, ERR_WRITE_FAILED or ERR_RENAME_FAILED. */
QUON_API int QLIBCProcPidFileCreate(const char *szPidFile);

/* 1 if process pid exists (also when it belongs to another user), else 0.
 * Records nothing. */
QUON_API int QLIBCProcAlive(unsigned int pid);

/* Sends sig to the process named by a pid file. 0, or -1 with
 * ERR_BAD_PARAMETER (NULL path, negative sig), ERR_OPEN_FAILED (no usable
 * id in the file) or ERR_UNKNOWN (kill failed). */
QUON_API int QLIBCProcSignalByPidFile(const char *szPidFile, int sig);

/* 1 if signal 0 reaches the process named by the pid file, else 0 (a
 * process of another user counts as not alive here). */
QUON_API int QLIBCProcAliveByPidFile(const char *szPidFile);

/* Reads process pid's record into a new ProcInfo stored at *ppInfo (free it
 * with QLIBCProcFree). 0, or -1 with ERR_BAD_PARAMETER (pid <= 0, NULL
 * address), ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED (no such process) or
 * ERR_UNKNOWN (a line that does not parse, logged). */
QUON_API int QLIBCProcGetByPid(int pid, ProcInfo **ppInfo);

/* Releases a record of QLIBCProcGetByPid; NULL is ignored. */
QUON_API void QLIBCProcFree(ProcInfo *pInfo);

/* Sets the caller's "/proc/self/oom_score_adj". 0, or -1 with
 * ERR_BAD_PARAMETER (outside -1000..1000), ERR_OPEN_FAILED or
 * ERR_WRITE_FAILED (also when the kernel refuses the value). */
QUON_API int QLIBCProcOomScoreSet(int score);

/* 1 if "/sys/module/<szModule>" is a directory, 0 if it does not exist, -1
 * with ERR_BAD_PARAMETER (NULL or empty), ERR_NOT_DIRECTORY or
 * ERR_STAT_FAILED. */
QUON_API int QLIBCModuleIsLoad(const char *szModule);

/* Raises the caller's permitted capabilities into its inheritable and
 * ambient sets, so that programs it executes keep them. 0, or -1. Records
 * nothing. */
QUON_API int QLIBCAmbientAllCap(void);

/* ---- execution and forking ---- */

/* No program started by the calls below, QLIBCPopen, QLIBCTimedExecWithEnv
 * or QUONProcRun inherits the caller's pipe ends of QLIBCPopen (with or
 * without "e") or the library's lock files, whether it is spawned or
 * forked; a program the caller starts itself does inherit them. */

/* Fork flag word: how QLIBCProcForkEx prepares the child, in this order. */
#define PROC_FORK_FLUSH_STD      0x400 /* flush only stdout and stderr first (else all streams) */
#define PROC_FORK_RESET_PRIORITY 0x080 /* child: nice value 0 */
#define PROC_FORK_CLEAR_ENV      0x008 /* child: environment reduced to PATH */
#define PROC_FORK_CLOSE_LOCKS    0x002 /* child: close the library's lock files */
#define PROC_FORK_NULL_STDIO     0x001 /* child: "/dev/null" on descriptors 0, 1, 2 */
#define PROC_FORK_CLOSE_FDS      0x004 /* child: lock files, syslog and every descriptor from 3 closed */
#define PROC_FORK_DETACH         0x040 /* child forks again; the caller waits for the middle one */
#define PROC_FORK_SETSID         0x020 /* child: new session */
#define PROC_FORK_CHDIR_ROOT     0x010 /* child: working directory "/" */
/* Read by QLIBCExecl only. */
#define PROC_EXEC_CREDENTIALS    0x100 /* child: InitCredentialsByExecutable before executing */
#define PROC_EXEC_AMBIENT_CAPS   0x200 /* child: QLIBCAmbientAllCap before executing */
#define PROC_EXEC_RAW_STATUS     0x800 /* result is the raw wait status */

/* Forks, preparing the child as flags say. Parent: the child's id, or with
 * PROC_FORK_DETACH 1 (detached) or -1 (the middle process failed); child: 0;
 * -1 with ERR_FORK_FAILED. */
QUON_API int QLIBCProcForkEx(unsigned int flags);

/* QLIBCProcForkEx(PROC_FORK_NULL_STDIO | PROC_FORK_CLOSE_FDS). */
QUON_API int QLIBCProcFork(void);

/* QLIBCProcForkEx(PROC_FORK_NULL_STDIO | PROC_FORK_CLOSE_FDS | PROC_FORK_DETACH):
 * parent 1 or -1, detached child 0. */
QUON_API int QLIBCProcForkChildNoWait(void);

/* Executes szPath with argv (argv[0] is the program's own name) and
 * "/dev/null" on its standard streams. Waiting: the exit code, or -1 (fork
 * failure with ERR_FORK_FAILED, killed by a signal, status not collectable).
 * Not waiting: the program runs detached; 0 or -1. A program that cannot be
 * executed exits with 255. */
QUON_API int QLIBCExecv(const char *szPath, char *const argv[], int wait);

/* Executes szPath (argv[0]) with the NULL-ended argument strings after
 * flags (argv[1] on), the child prepared by the fork flags (flush of
 * standard streams added), and waits. The exit code (255 when the program
 * cannot be executed or PROC_EXEC_CREDENTIALS refuses it), or with
 * PROC_EXEC_RAW_STATUS the raw wait status; -1 with ERR_SYSTEM when the
 * fork fails, the program was killed by a signal or its status could not be
 * collected (SIGCHLD ignored). With PROC_FORK_DETACH: 0 once detached, or
 * -1. */
QUON_API int QLIBCExecl(const char *szPath, int flags, ...);

/* QLIBCExecl with PROC_FORK_RESET_PRIORITY, PROC_FORK_CLEAR_ENV,
 * PROC_FORK_CLOSE_LOCKS, PROC_FORK_NULL_STDIO, PROC_FORK_SETSID and
 * PROC_FORK_CHDIR_ROOT; the arguments up to the first NULL are passed. */
QUON_API int QLIBCExec(const char *szPath, const char *szArg1, const char *szArg2,
                       const char *szArg3, const char *szArg4);

/* Starts szPath with the arguments up to the first NULL, in a new session,
 * "/dev/null" on its standard streams and the lock files closed, without
 * waiting (the caller reaps it). The child's id, or -1 with ERR_SYSTEM. */
QUON_API int QLIBCBackgroundExec(const char *szPath, const char *szArg1, const char *szArg2,
                                 const char *szArg3, const char *szArg4);

/* Runs pfnTask(i, pArg) for i in 0..nTasks-1 in up to 10 worker processes
 * (consecutive shares, "/dev/null" streams, no inherited descriptors above
 * 2). 0 when every worker's tasks all returned >= 0, else -1 (ERR_SYSTEM for
 * a worker whose task failed or that a signal ended; bad arguments,
 * allocation and fork failures are only logged, after a fork failure the
 * workers already started are waited for). */
QUON_API int QLIBCProcParallelProcess(int nTasks, int (*pfnTask)(int, void *), void *pArg);

/* Quotes szSrc for a shell command line: every byte preceded by a
 * backslash. 0, or -1 (NULL argument; result does not fit in cbOut bytes,
 * szOut then holds the whole pairs that fit). */
QUON_API int QLIBCEncShParam(const char *szSrc, char *szOut, int cbOut);

/* ---- pipes to child processes ---- */

/* Starts szPath with argv (argv[0] is the program's own name; no shell) and
 * returns the caller's end of a pipe to it. szMode letters: exactly one of
 * "r" (read the child's standard output) or "w" (write its standard input);
 * with "r", "E" reads standard error instead and "B" both (the later wins);
 * "e" keeps close-on-exec on the caller's end (without it programs the
 * caller starts itself inherit it; the library's never do); "a" runs the
 * program AppArmor-unconfined; "p" sets up its credentials first. Streams
 * not on the pipe are "/dev/null" (closed if /dev/null cannot be opened,
 * never the caller's). A program
 * that cannot be executed exits with 127. NULL with ERR_BAD_PARAMETER,
 * ERR_UNKNOWN (pipe), ERR_OUT_OF_MEMORY, ERR_FORK_FAILED, ERR_OPEN_FAILED.
 * Close the stream with QLIBCPclose only. */
QUON_API FILE *QLIBCPopenv(const char *szPath, const char *szMode, char *const argv[]);

/* QLIBCPopenv with the NULL-ended argument strings after szMode as argv[1]
 * on (argv[0] is szPath). */
QUON_API FILE *QLIBCPopen(const char *szPath, const char *szMode, ...);

/* Closes a stream of QLIBCPopen/QLIBCPopenv and waits for its program. The
 * raw wait status, or -1 with ERR_BAD_PARAMETER or ERR_CLOSE_FAILED (a
 * stream this library did not open, which stays open; a status that could
 * not be collected). */
QUON_API int QLIBCPclose(FILE *fp);

/* fgets, read and write retried (3 attempts in all) when a signal
 * interrupts them; errno is left as the caller had it. Bad arguments (size
 * <= 0, count 0, NULL pointers, negative descriptor): NULL or -1 with
 * ERR_BAD_PARAMETER. */
QUON_API char *QLIBCFgets(char *szBuf, int cbBuf, FILE *fp);
QUON_API ssize_t QLIBCRead(int fd, void *pBuf, size_t cbBuf);
QUON_API ssize_t QLIBCWrite(int fd, const void *pBuf, size_t cbBuf);

/* ---- timed execution ---- */

/* Executes szfProg with up to 30 NULL-ended argument strings, keeping the
 * caller's environment, in a new session in "/" with "/dev/null" streams,
 * and waits at most ulSecTimeout seconds (longer limits than 0x7FFFFFFF
 * seconds wait that long). The exit code (255 when the
 * program cannot be executed); on timeout the program's whole process group
 * is killed and reaped, and the result is 0 with ERR_TIMEOUT recorded. -1
 * with ERR_BAD_PARAMETER (timeout 0, NULL or empty path, more than 30
 * arguments: nothing runs) or ERR_SYSTEM (fork, wake-up pipe or wait
 * failure, killed by a signal). Calls in one process run one at a time; no
 * other code may change the SIGCHLD action or reap children meanwhile. */
QUON_API int QLIBCTimedExecWithEnv(unsigned long ulSecTimeout, const char *szfProg, ...);

QUON_EXTERN_C_END

#endif
