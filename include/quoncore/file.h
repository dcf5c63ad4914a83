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
#include <stdio.h>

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

/* Every rewrite replaces the file whole: a temporary file "<path>.XXXXXX"
 * beside it gets the new content, the old file's owner, group and mode
 * (set-ID and sticky bits included), is synced and renamed over the path,
 * and the directory is synced. On failure the file is left exactly as it was
 * and no temporary file remains. A path that is a symbolic link is read
 * through the link; the rename replaces the link by a regular file.
 * Pair formats (NULL: "%s=%s\n") take the key and the value; a format with
 * any conversion other than at most two "%s" (or "%%") is refused with
 * ERR_BAD_FORMAT. No operation takes a lock: callers sharing a file hold its
 * named lock around the call. */

/* Sets szKey to szValue: the first line holding the key is replaced by the
 * format filled with the key as written there and the value, later lines
 * holding it are dropped; without such a line the pair is appended (after a
 * line feed if the last line lacks one). A missing file is created with the
 * pair (mode 0666 less the umask). 1, or -1 with ERR_BAD_PARAMETER,
 * ERR_BAD_FORMAT, ERR_OPEN_FAILED, ERR_STAT_FAILED, ERR_WRITE_FAILED,
 * ERR_OUT_OF_MEMORY, ERR_RENAME_FAILED or ERR_SNPRINTF_TRUNCATED. */
QUON_API int QLIBCFileSetKeyValue(const char *szPath, const char *szKey, const char *szValue,
                                  const char *szFormat);

/* Drops every line holding szKey. Number of lines dropped; 0 with
 * ERR_KEY_NOT_FOUND (file untouched); -1 for a missing or unreadable file
 * (error state untouched) or with ERR_BAD_PARAMETER, ERR_OPEN_FAILED (a
 * directory), ERR_WRITE_FAILED (also a read error), ERR_RENAME_FAILED. */
QUON_API int QLIBCFileRemoveKey(const char *szPath, const char *szKey);

/* Appends the pair unless a line holds szKey already; a missing file is
 * created. 1; 0 with ERR_KEY_EXISTS (file untouched); -1 with
 * ERR_BAD_PARAMETER (also for a directory), ERR_BAD_FORMAT, ERR_OPEN_FAILED
 * (also for a file the caller may not write), ERR_READ_FAILED,
 * ERR_WRITE_FAILED, ERR_RENAME_FAILED. */
QUON_API int QLIBCFileAppendKey(const char *szPath, const char *szKey, const char *szValue,
                                const char *szFormat);

/* 1 if szFormat may write pairs ("%s", then '=', then "%s", then a line
 * feed, and no conversion but those); NULL passes. Else 0 with
 * ERR_BAD_FORMAT. */
QUON_API int QLIBCIFileCheckFormat(const char *szFormat);

/* Creates a temporary file from szTemplate (ending in six X, rewritten with
 * the name) and returns a write stream on it (close-on-exec); NULL with
 * ERR_BAD_PARAMETER or ERR_OPEN_FAILED. */
QUON_API FILE *QLIBCFileTempFileOpen(char *szTemplate);

/* Writes szPrefix followed by "<pid>-<n>" into szOut (cbOut bytes, zero-
 * filled first), n from a process-wide counter; unique among running
 * processes. Creates no file. 0, or -1 with ERR_BAD_PARAMETER (also when the
 * name does not fit) or ERR_SNPRINTF_TRUNCATED. */
QUON_API int QLIBCFileITmpName(const char *szPrefix, char *szOut, int cbOut);

/* ---- sectioned files ---- */

/* ---- line-oriented edits ---- */

/* ---- named locks and file locks ---- */

/* ---- file-system helpers ---- */

QUON_EXTERN_C_END

#endif
