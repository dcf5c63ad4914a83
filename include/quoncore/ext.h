/*
 * libquoncore extensions: calls and names beyond the library's original
 * interface, kept apart so that the original interface stays as it was.
 *
 * Everything here carries the prefix QUON (never QLIBC) and is exported in
 * the version node QUON_EXT_1.0 of the shared object. Extension names never
 * begin with QUONI, which the original interface uses for its internal-use
 * exports. No call here changes the behaviour of an original call.
 *
 * Each function is declared on one line beginning "QUON_API type Name(": the
 * build's export check reads the names from here.
 *
 * Sections, one per topic:
 *   error text                 QUONErrText, QUONErrName
 *   named constants            lock bits, lock modes, flag words
 *   running programs           QUONProcRun
 *   sectioned files            (format-keeping section edits)
 */
#ifndef QUONCORE_EXT_H
#define QUONCORE_EXT_H

#include <quoncore/common.h>

#include <stddef.h>

QUON_EXTERN_C_BEGIN

/* ---- error text ---- */

/* A short description of an error code in words, e.g. "key not found" for
 * ERR_KEY_NOT_FOUND; static storage, never NULL. A value that is no code of
 * the table gives "unknown error code". Records nothing, never fails, safe
 * from any thread. */
QUON_API const char *QUONErrText(int code);

/* The code's name as written in the headers, e.g. "ERR_KEY_NOT_FOUND" for
 * 0x2000 ("ERR_NONE" for 0); static storage. NULL for a value that is no code
 * of the table. Records nothing, never fails, safe from any thread. */
QUON_API const char *QUONErrName(int code);

/* ---- sectioned files ---- */

QUON_EXTERN_C_END

#endif
