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
 *   sectioned files            QUONFileSectionSet, QUONFileSectionRemoveKey,
 *                              QUONFileSectionGet, QUONFileSectionPairs
 */
#ifndef QUONCORE_EXT_H
#define QUONCORE_EXT_H

#include <quoncore/common.h>
#include <quoncore/container.h>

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

/* Edits that keep a sectioned file as it was written: setting or removing a
 * key changes that key's line and nothing else, every other byte of the file
 * (comments, blank lines, spacing, quotes, CR LF line ends, the order of
 * keys and sections) stays. Changes go through the whole-file rewrite, like
 * QLIBCFileSetSection: a temporary file beside the target, synced, given its
 * owner, group and mode, renamed over it; a failure leaves the file exactly
 * as it was. No call takes a lock: callers sharing a file hold its named
 * lock around the call.
 *
 * The syntax is the one of the QLIBCFile*Section* calls:
 * - "[name]" (a '[' first, the last byte before trailing white space a ']')
 *   opens the section "name", taken verbatim. Only the first section of a
 *   name is read or changed, as QLIBCFileGetSection reads only the first.
 * - A section's body ends at the next line whose first byte is '[', a head
 *   or not (where QLIBCFileGetSection stops).
 * - The empty name "" stands for the lines before the first such line: keys
 *   before the first head. A section headed "[]" is therefore not reachable
 *   here (QLIBCFileGetSection "" reads it).
 * - A body line whose first byte after blanks is '#' or ';' is a comment and
 *   never a key. A line holding '=' is a pair: the key is the text before the
 *   first '=', the value all after it, both trimmed of blanks, CR and LF and
 *   then of one pair of enclosing double quotes. There is no trailing comment
 *   after a value: a '#' in a value is part of it. Of two lines with one key
 *   the later decides, as for QLIBCFileGetSection.
 *
 * What these calls write reads back as written, or they refuse it with
 * ERR_BAD_PARAMETER before touching the file: no CR or LF in a section name,
 * key or value; a key is not empty, holds no '=', does not begin with '#',
 * ';' or '[', and has no blank at either end nor a pair of enclosing double
 * quotes. Any value without CR or LF is accepted; it is written in double
 * quotes where its bare form would not read back (a blank at an end, or
 * enclosing quotes of its own). */

/* Sets szKey to szValue in section szSection ("" : before the first head).
 * - The key's deciding line keeps everything but its value: indentation,
 *   the spacing around '=', trailing blanks, its line end, and the double
 *   quotes if the old value had them (quotes are added when needed).
 * - A missing key is added after the section's last pair (right after its
 *   head when it has none; at the start of the file for ""), with the
 *   indentation, spacing and quoting of that last pair (else of the file's
 *   first pair) and the file's line ends.
 * - A missing section is added at the end of the file, with its head and the
 *   pair, after a blank line unless the file's sections follow each other
 *   without one. A missing file is created (0666 less the umask).
 * 1 after changing the key's line (or finding it already so: the file is then
 * not rewritten), 2 after adding the key, 3 after adding the section; -1 with
 * ERR_BAD_PARAMETER (NULL, or the rule above), ERR_OPEN_FAILED,
 * ERR_STAT_FAILED, ERR_READ_FAILED, ERR_OUT_OF_MEMORY, ERR_WRITE_FAILED or
 * ERR_RENAME_FAILED. */
QUON_API int QUONFileSectionSet(const char *szPath, const char *szSection, const char *szKey, const char *szValue);

/* Removes every line of szKey from section szSection, nothing else. Lines
 * removed; 0 with ERR_KEY_NOT_FOUND, or ERR_SECTION_NOT_FOUND for a missing
 * section, the file untouched; -1 with ERR_BAD_PARAMETER, ERR_OPEN_FAILED
 * (also a missing file), ERR_STAT_FAILED, ERR_READ_FAILED,
 * ERR_OUT_OF_MEMORY, ERR_WRITE_FAILED or ERR_RENAME_FAILED. */
QUON_API int QUONFileSectionRemoveKey(const char *szPath, const char *szSection, const char *szKey);

/* Looks szKey up in section szSection ("" : before the first head) and copies
 * its value into szOut (cbOut bytes); szOut NULL with cbOut 0 asks only for
 * the length. Value length + 1; 0 with ERR_KEY_NOT_FOUND or
 * ERR_SECTION_NOT_FOUND; -1 with ERR_BAD_PARAMETER, ERR_OPEN_FAILED,
 * ERR_READ_FAILED, ERR_OUT_OF_MEMORY or ERR_BUFFER_TOO_SMALL. Unless it
 * returns a length, szOut (when cbOut is above 0) holds the empty string. */
QUON_API int QUONFileSectionGet(const char *szPath, const char *szSection, const char *szKey, char *szOut, int cbOut);

/* Pushes the keys of section szSection ("" : before the first head) onto
 * *ppKeys in file order, each once (at its first line), and, unless ppValues
 * is NULL, each key's value (the one QUONFileSectionGet returns) onto
 * *ppValues at the same index. The lists may move. Number of keys pushed (0
 * for a section without keys); -1 with ERR_BAD_PARAMETER,
 * ERR_SECTION_NOT_FOUND, ERR_OPEN_FAILED, ERR_READ_FAILED,
 * ERR_OUT_OF_MEMORY or the list's code (the lists keep what was pushed). */
QUON_API int QUONFileSectionPairs(const char *szPath, const char *szSection, SzList **ppKeys, SzList **ppValues);

QUON_EXTERN_C_END

#endif
