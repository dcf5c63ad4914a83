/*
 * Inter-process System V semaphore.
 */
#ifndef QUONCORE_SEM_H
#define QUONCORE_SEM_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* ---- semaphore ---- */

/* A mutual-exclusion lock shared by processes through a System V semaphore
 * set of two semaphores chosen by a key the cooperating programs agree on
 * (0: the lock, 1 when free; 1: the number of opens not yet closed). Opens
 * and closes serialise on an exclusive flock of /tmp/sem_control. None of
 * these records an error: -1 leaves the reason in errno as the failing
 * system call set it; a negative identifier is refused without a call
 * (errno untouched). */

/* Joins or creates (mode 0666) the set of nKey, initialises a new one (lock
 * free, count 0) and counts this open. The set identifier, or -1 (control
 * file: logs "enter critical section fail: ..."; a refused symbolic link
 * gives ELOOP, a control file that is not a regular file EINVAL). */
QUON_API int QLIBCSemOpen(int nKey);

/* Uncounts one open and removes the set when none is left. Never waits. */
QUON_API void QLIBCSemClose(int nSemId);

/* Takes the lock, waiting for it; 0, or -1 (EINTR when a signal interrupted
 * the wait, EINVAL or EIDRM for a removed set). A process that dies holding
 * the lock releases it. The lock has no owner: a second lock from any thread
 * waits as well. */
QUON_API int QLIBCSemLock(int nSemId);

/* Takes the lock if it is free; 0, or -1 with EAGAIN when it is held. */
QUON_API int QLIBCSemTryLock(int nSemId);

/* Releases the lock (any thread or process may); 0, or -1 with EPERM when
 * the lock is not held, which leaves it as it is. */
QUON_API int QLIBCSemUnlock(int nSemId);

QUON_EXTERN_C_END

#endif
