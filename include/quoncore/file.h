/*
 * Configuration text files: key/value look-ups, rewriting, sectioned files,
 * line edits, named locks and file-system helpers.
 *
 * Line syntax: a line whose first byte is '#' or ';' is a comment. The key is
 * the first non-empty piece of the line cut at '=', trimmed of space, tab,
 * CR and LF and one pair of enclosing double quotes; the value is the text
 * after that '=' up to the line end, trimmed the same way.
 */
#ifndef QUONCORE_FILE_H
#define QUONCORE_FILE_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* Looks szKey up in szPath: the first matching line, or the last with
 * LINE_MATCH_ALL in flags. Copies the value into szOut (cbOut bytes) when it
 * fits; szOut NULL with cbOut 0 asks only for the length.
 * Value length + 1; 0 with ERR_KEY_NOT_FOUND when the deciding line has no
 * value or no line matches; -1 with ERR_BAD_PARAMETER, ERR_OPEN_FAILED,
 * ERR_READ_FAILED, ERR_OUT_OF_MEMORY or ERR_BUFFER_TOO_SMALL. */
QUON_API int QLIBCFileGetKeyValue(const char *szPath, const char *szKey, char *szOut, int cbOut,
                                  int flags);

/* 1 if szKey's value equals szExpected ignoring ASCII case, 0 if it differs
 * or on failure, uIfMissing when the key has no value. */
QUON_API int QLIBCFileCheckKeyValue(const char *szPath, const char *szKey, const char *szExpected,
                                    unsigned int uIfMissing);

/* 1 if the (writable, modified) line matches szKey under the key rule, else
 * 0 (also for a NULL argument, with ERR_BAD_PARAMETER). */
QUON_API int QLIBCILineKeyMatch(char *szLine, const char *szKey);

/* Number (from 1) of the first line equal to szText, 0 if none, -1 on
 * failure (ERR_BAD_PARAMETER, ERR_OPEN_FAILED, ERR_READ_FAILED). */
QUON_API int QLIBCFileMatchLineNo(const char *szPath, const char *szText);

/* ---- line matching and pair readers ---- */

/* ---- key/value rewriting and temporary files ---- */

/* ---- sectioned files ---- */

/* ---- line-oriented edits ---- */

/* ---- named locks and file locks ---- */

/* ---- file-system helpers ---- */

QUON_EXTERN_C_END

#endif
