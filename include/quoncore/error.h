/*
 * Thread-local error state: code, source unit and line of the failing check.
 * Written only on failure, never cleared by success.
 */
#ifndef QUONCORE_ERROR_H
#define QUONCORE_ERROR_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* The calling thread's last recorded code; callers may read and clear it. */
extern QUON_API __thread int quonerrno;

/* The calling thread's error code (0 if nothing was recorded). */
QUON_API int QLIBCErrGet(void);

/* Source unit name recorded with the code (static storage), or NULL. */
QUON_API const char *QLIBCErrorGetFile(void);

/* Line of the failing check within its unit, or 0. */
QUON_API int QLIBCErrorGetLine(void);

/* Replaces all three values of the calling thread's error state. The unit
 * pointer is stored as passed and must have static lifetime. */
QUON_API void QLIBCErrSetEx(unsigned int code, const char *szUnit, int line);

/* Appends szMessage and a newline to szPath (created if missing), then
 * flushes, syncs and closes it. 0 on success; -1 with ERR_BAD_PARAMETER,
 * ERR_OPEN_FAILED or ERR_WRITE_FAILED (also when the flush, the sync or the
 * close fails: a message cut short by a full device or a size limit). */
QUON_API int QLIBCErrLogSet(const char *szPath, const char *szMessage);

QUON_EXTERN_C_END

#endif
