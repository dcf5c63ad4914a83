/*
 * Configuration text files: key/value look-ups, rewriting, sectioned files,
 * line edits, named locks and file-system helpers.
 *
 * Line syntax: a line whose first byte is '#' or ';' is a comment. The key is
 * the first non-empty piece of the line cut at '=', trimmed of space, tab,
 * CR and LF and one pair of enclosing double quotes; the value is the text
 * after that '=' up to the line end, trimmed the same way.
 *
 * The writers' rule: every call that writes keys, values, section names or
 * lines writes only what its own reader gives back as written, and refuses
 * anything else with ERR_BAD_PARAMETER before it touches the file:
 * - no key, value, section name or line holds a line feed or a carriage
 *   return (a line of text handed to QLIBCFileAddLineByKey or
 *   QLIBCFileSetLineByKey may end in its one line feed);
 * - a key is not empty, holds no '=', does not begin with '#' or ';' (a
 *   comment) nor, in a section, with '[' (the end of the section), and has
 *   nothing the trim rule takes away: no blank at either end, no pair of
 *   enclosing double quotes;
 * - the line the pair format makes of key and value reads back as exactly
 *   them: the value look-up (QLIBCFileGetKeyValue) for the key/value writers,
 *   the pair reader (QLIBCFileGetPair) for QLIBCFileSetPair and
 *   QLIBCFileHash2File without a section, the section reader for sections.
 *   So with the default "%s=%s\n" a value with a blank at an end, one in
 *   enclosing double quotes, and (for the look-up, which takes "k=" for no
 *   value) the empty value are refused; with "%s=\"%s\"\n" each is written
 *   and read back whole. A format that makes no '=' or no line end is
 *   refused. Values holding '=', '#', quotes or inner blanks are written as
 *   they are.
 */
#ifndef QUONCORE_FILE_H
#define QUONCORE_FILE_H

#include <quoncore/common.h>
#include <quoncore/container.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
/* struct timespec is POSIX and C11: a strict C99 build's <time.h> leaves it
 * out, so take the C library's own definition of it. */
#if defined(__GLIBC__) && !defined(_STRUCT_TIMESPEC)
#include <bits/types/struct_timespec.h>
#endif

QUON_EXTERN_C_BEGIN

/* Looks szKey up in szPath: the first matching line, or the last with
 * LINE_MATCH_ALL in flags. Copies the value into szOut (cbOut bytes) when it
 * fits; szOut NULL with cbOut 0 asks only for the length.
 * Value length + 1; 0 with ERR_KEY_NOT_FOUND when the deciding line has no
 * value or no line matches; -1 with ERR_BAD_PARAMETER, ERR_OPEN_FAILED,
 * ERR_READ_FAILED, ERR_OUT_OF_MEMORY or ERR_BUFFER_TOO_SMALL. */
QUON_API int QLIBCFileGetKeyValue(const char *szPath, const char *szKey, char *szOut, int cbOut,
                                  int flags);

/* 1 if szKey's value (the first line's, of any length) equals szExpected
 * ignoring ASCII case, 0 if it differs or on failure, uIfMissing when the key
 * has no value. */
QUON_API int QLIBCFileCheckKeyValue(const char *szPath, const char *szKey, const char *szExpected,
                                    unsigned int uIfMissing);

/* 1 if the (writable, modified) line matches szKey under the key rule, else
 * 0 (also for a NULL argument, with ERR_BAD_PARAMETER). */
QUON_API int QLIBCILineKeyMatch(char *szLine, const char *szKey);

/* Number (from 1) of the first line equal to szText, 0 if none, -1 on
 * failure (ERR_BAD_PARAMETER, ERR_OPEN_FAILED, ERR_READ_FAILED). */
QUON_API int QLIBCFileMatchLineNo(const char *szPath, const char *szText);

/* ---- line matching and pair readers ---- */

/* 1 if szLine matches szPattern under flags: LINE_MATCH_PREFIX (the line
 * begins with it), else LINE_MATCH_SUFFIX (the line up to its last line
 * feed ends with it), else anywhere; LINE_MATCH_CASELESS compares the
 * Unicode upper-case forms (which may be longer in bytes). Comment lines
 * never match. 0 otherwise, also on failure (ERR_BAD_PARAMETER,
 * ERR_OUT_OF_MEMORY, or the upper-casing's code). */
QUON_API int QLIBCILineMatch(const char *szLine, const char *szPattern, int flags);

/* 1 if the non-empty fields of szLine cut at szDelim match the patterns of
 * pPatterns one by one (an empty pattern matches any field; the line needs
 * at least as many fields as there are patterns); 1 also for a NULL or
 * empty list; 0 if not or for a comment line; -1 with ERR_BAD_PARAMETER or
 * ERR_OUT_OF_MEMORY. */
QUON_API int QLIBCFileMatch(const char *szLine, const SzList *pPatterns, const char *szDelim);

/* Pair rule: a line is split at its first '='; the key before it and the
 * value after it are trimmed of blanks and one pair of double quotes. A
 * line without '=' or with an empty key is no pair ("=v" is none, "k=" has
 * the empty value). Comment lines are skipped. */

/* Stores every pair of the file in *ppHash (which may move; a key read twice
 * keeps the later value). The table's pair count afterwards (pairs already
 * in it count too); -1 with ERR_BAD_PARAMETER, ERR_OPEN_FAILED or the
 * table's code. Lines that are no pair leave no trace in the error state. */
QUON_API int QLIBCFileGetPair(const char *szPath, SzHash **ppHash);

/* Stores pairs cut at szDelim (the key is the first non-empty piece, the
 * value all after the delimiter ending it, both trimmed; a line whose key
 * piece runs to its end is skipped). Without wanted keys (NULL or empty
 * pKeys) every pair, the later line winning; else only the wanted keys,
 * each from its first line, and reading stops once all are found. The
 * table's pair count; -1 with ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY or
 * ERR_OPEN_FAILED. A pair that cannot be stored is left out. */
QUON_API int QLIBCFileGetKeys(const char *szPath, const SzList *pKeys, SzHash **ppHash,
                              const char *szDelim);

/* ---- key/value rewriting and temporary files ---- */

/* Every rewrite replaces the file whole: a temporary file beside it gets the
 * new content, the old file's owner, group, mode (set-ID and sticky bits
 * included) and every extended attribute (ACL, user attributes, security
 * labels where the caller may set them; one that cannot be copied fails the
 * rewrite), is synced and renamed over the path, and the directory is
 * synced. The temporary file has no name (O_TMPFILE) until it is linked as
 * "<path>.XXXXXX" just before the rename, so a killed rewrite leaves no copy
 * behind (on a file system without unnamed files it has that name
 * throughout). On failure the file is left exactly as it was and no
 * temporary file remains. A path that is not a regular file (a directory, a
 * FIFO, a device) is refused with ERR_OPEN_FAILED before anything is read.
 * A path that is a symbolic link is read through the link; the rename
 * replaces the link by a regular file (the target keeps the old contents),
 * and other hard links of the old file keep the old contents. A link in a
 * world-writable sticky directory (such as /tmp) owned neither by the
 * caller (its effective user) nor by the directory's owner is not followed
 * (the kernel's protected-links rule, applied whatever the system's
 * setting says): ERR_OPEN_FAILED, nothing read, nothing written.
 * Pair formats (NULL: "%s=%s\n") take the key and the value; a format with
 * any conversion other than at most two "%s" (or "%%") is refused with
 * ERR_BAD_FORMAT.
 *
 * Edit lock. Every call that reads a file and then replaces or appends to
 * it (the rewrites of this section, the sectioned and line edits below, the
 * in-place QLIBCFileSetPair and QLIBCFileAddSection, the information-file
 * writers and the QUONFileSection* edits of <quoncore/ext.h>) holds the
 * file's edit lock from before it reads the file until the rename and the
 * directory sync are done (for the in-place ones: until the close), so
 * concurrent edits of one file by any threads and processes are applied
 * one after the other and all land.
 * - The lock is a record lock of the call's own open file description
 *   (fcntl F_OFD_SETLK) on the byte at offset 2^62 of the file, far past
 *   any content; a call that may open the file for writing takes a write
 *   lock, one that may only read it (a 0444 file in a writable directory,
 *   which such a caller may still rewrite) a read lock, after which it
 *   checks that no other description holds one, else lets go and tries
 *   again. After taking it, the call checks that the path still leads to
 *   the locked file (another editor may have renamed a new one into place)
 *   and locks the new one otherwise. A missing file that the call may
 *   create is locked the same way on its directory, on a byte chosen by
 *   the name, until it exists. Nothing is created for the lock.
 * - It waits for another editor of the same file, or for any record lock
 *   (fcntl or OFD) that another holder has over that byte (a whole-file
 *   lock included). It does not wait for flock locks (on local file
 *   systems; NFS emulates flock by whole-file record locks): a caller
 *   holding a named lock, a by-file lock (QLIBCFileLockByFile), a flock(1)
 *   or `quonctl lock --file` lock on the same file or its directory is not
 *   blocked by its own lock. A caller holding a process-associated record
 *   lock (fcntl F_SETLK) over that byte of the file waits for itself.
 * - The wait is polled (short sleeps) and bounded to 5 seconds; then the
 *   call fails with ERR_LOCK_FAILED, having read and changed nothing. Any
 *   user who may read a file can hold a read lock on it, so a hostile one
 *   can make edits fail this way, never hang.
 * - A holder killed by any signal frees the lock at once.
 * - Where no record lock can be had (a file system without record locks, a
 *   missing file in a directory the caller may only search) the call goes
 *   on without it.
 * Callers that must keep several calls together (read, decide, write)
 * still hold a named lock around them. */

/* Sets szKey to szValue: the first line holding the key is replaced by the
 * format filled with the key as written there and the value, later lines
 * holding it are dropped; without such a line the pair is appended (after a
 * line feed if the last line lacks one). A missing file is created with the
 * pair (mode 0666 less the umask). The writers' rule applies. 1, or -1 with
 * ERR_BAD_PARAMETER,
 * ERR_BAD_FORMAT, ERR_OPEN_FAILED, ERR_STAT_FAILED, ERR_WRITE_FAILED,
 * ERR_OUT_OF_MEMORY, ERR_RENAME_FAILED or ERR_SNPRINTF_TRUNCATED. */
QUON_API int QLIBCFileSetKeyValue(const char *szPath, const char *szKey, const char *szValue,
                                  const char *szFormat);

/* Drops every line holding szKey. Number of lines dropped; 0 with
 * ERR_KEY_NOT_FOUND (file untouched); -1 for a missing or unreadable file
 * (error state untouched) or with ERR_BAD_PARAMETER, ERR_OPEN_FAILED (a
 * directory), ERR_OUT_OF_MEMORY, ERR_WRITE_FAILED (also a read error),
 * ERR_RENAME_FAILED. */
QUON_API int QLIBCFileRemoveKey(const char *szPath, const char *szKey);

/* Appends the pair unless a line holds szKey already; a missing file is
 * created. The writers' rule applies. 1; 0 with ERR_KEY_EXISTS (file untouched); -1 with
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

/* Sets the pairs of pSet and drops the keys of pRemove (may be NULL) in one
 * rewrite. Lines are matched as QLIBCFileGetKeyValue matches them (comment
 * and key rules); a key's first line is dropped if the key is in pRemove,
 * else replaced by the pair if it is in pSet; either way the key leaves that
 * table, and its later lines are dropped (of a key in both tables, the first
 * line is dropped and the next replaced), so first-match and last-match
 * look-ups agree. Keys left in pSet are appended (line-end guard) in slot
 * order and stay in it. A missing file is created with mode 0644 and the
 * caller's real user and group. Every pair of pSet passes the writers' rule
 * or nothing is done (an empty key too, which no line can hold). Lines
 * replaced + dropped + pairs appended; -1 with
 * ERR_BAD_PARAMETER, ERR_BAD_FORMAT, ERR_OPEN_FAILED, ERR_STAT_FAILED,
 * ERR_OUT_OF_MEMORY, ERR_WRITE_FAILED (also a read error) or
 * ERR_RENAME_FAILED. Neither table moves. */
QUON_API int QLIBCFileSetKeys(const char *szPath, SzHash *pSet, SzHash *pRemove,
                              const char *szFormat);

/* Writes the table's pairs (slot order) as the whole file, in place: the
 * file keeps its inode (a bind-mounted file, which cannot be renamed over,
 * stays what it is); a missing file is created (0666 less the umask). The
 * format and the writers' rule (for QLIBCFileGetPair) are checked and the
 * new text is built before the file is opened; the previous text is read
 * before it is overwritten and put back when the write, the truncation or
 * the sync fails (a file the call created is removed). 0; -1 with
 * ERR_BAD_PARAMETER (NULL table, a refused format or pair), ERR_OPEN_FAILED
 * (also a NULL path), ERR_STAT_FAILED, ERR_READ_FAILED, ERR_OUT_OF_MEMORY
 * or ERR_WRITE_FAILED. Not guaranteed, unlike a rewrite: a reader in another
 * process, or a crash, during the call may see part of the new text over the
 * old; if putting the old text back fails too (logged), the file may hold
 * either in part; a file the caller may write but not read, or one that is
 * not a regular file, is written without its previous text kept. */
QUON_API int QLIBCFileSetPair(const char *szPath, const SzHash *pHash, const char *szFormat);

/* Writes "[szSection]\n" (if not NULL), then every pair of pHash (may be
 * NULL) in slot order with the format, to pStream; neither flushes nor
 * closes it. 0; -1 with ERR_BAD_PARAMETER (a format QLIBCIFileCheckFormat
 * refuses, a section name or pair the writers' rule refuses, checked before
 * anything is written; a NULL stream) or ERR_WRITE_FAILED. */
QUON_API int QLIBCFileHash2File(FILE *pStream, const char *szSection, const SzHash *pHash,
                                const char *szFormat);

/* Inserts szText at the first line whose fields match pPatterns (cut at
 * szDelim; NULL or empty list: the first line): before it, or after it with
 * flags LINE_ADD_AFTER; a line feed follows the text unless it ends in one.
 * With no patterns and LINE_ADD_AFTER the text is appended as given (after
 * a line feed if the last line lacks one; a missing file is created) and 0
 * is returned. NULL text: nothing to do, 1. 1 after inserting; 0 with
 * ERR_KEY_NOT_FOUND (file untouched); -1 with ERR_BAD_PARAMETER (also for
 * any flag but LINE_ADD_AFTER), ERR_OPEN_FAILED, ERR_READ_FAILED,
 * ERR_WRITE_FAILED, ERR_RENAME_FAILED or the matcher's code. */
QUON_API int QLIBCFileAddLineByKey(const char *szPath, const SzList *pPatterns, const char *szText,
                                   int flags, const char *szDelim);

/* Replaces every line whose fields match pPatterns (at least one item) by
 * szText (NULL: empty; a line feed added unless it is empty or ends in
 * one); without a match the text is appended as given. Lines replaced, or 1
 * when appended; -1 with ERR_BAD_PARAMETER, ERR_OPEN_FAILED,
 * ERR_READ_FAILED, ERR_WRITE_FAILED, ERR_RENAME_FAILED or the matcher's
 * code. */
QUON_API int QLIBCFileSetLineByKey(const char *szPath, const SzList *pPatterns, const char *szText,
                                   const char *szDelim);

/* ---- sectioned files ---- */

/* Looks the sections of a file up by name (without brackets). A line is a
 * section head when its first byte is '[' and, skipping white space back
 * from its end, the last other byte is a ']' that is not its first byte; the
 * name is what lies between, untrimmed ("[]" names the empty section,
 * "[a]b]" names "a]b"). A head matches a name when '[', the name and ']' are
 * followed by white space only. Section bodies hold key=value pairs (split
 * at the first '=', both sides trimmed of blanks and one pair of quotes).
 * Sections are written as "[name]\n" and one line per pair in the table's
 * slot order with a pair format (NULL: "%s=%s\n") that must pass
 * QLIBCIFileCheckFormat; section names, keys and values pass the writers'
 * rule (checked before anything is written). The format-keeping section
 * edits are in <quoncore/ext.h>. */

/* 1 if szLine (cbLine bytes) is a section head, else 0 (also for a NULL
 * line or a negative length). Records nothing. */
QUON_API int QLIBCIFileIsSection(const char *szLine, int cbLine);

/* 1 if szLine (cbLine bytes) is a head matching szSection byte for byte,
 * else 0; -1 with ERR_BAD_PARAMETER for a NULL line or name. */
QUON_API int QLIBCIFileMatchSection(const char *szLine, int cbLine, const char *szSection);

/* Copies the name of the head szLine (cbLine bytes) into szOut (cbOut
 * bytes). 1; 0, recording nothing, for a NULL argument, a negative length,
 * no head, or a name of cbOut bytes or more. */
QUON_API int QLIBCFileGetSectionName(const char *szLine, int cbLine, char *szOut, int cbOut);

/* The text after the first '[' of szText (or all of it without one), cut at
 * its last ']' (without one, its last byte is dropped). 0; -1 with
 * ERR_BAD_PARAMETER (NULL, cbOut not positive) or ERR_SNPRINTF_TRUNCATED. */
QUON_API int QLIBCFileParseSectionName(const char *szText, char *szOut, int cbOut);

/* Pushes the name of every head of the file, in file order, onto *ppList
 * (which may move). The list's nItem afterwards; -1 with ERR_BAD_PARAMETER,
 * ERR_OPEN_FAILED, the list's code, or nothing recorded for a head of more
 * than 1023 bytes. A read error ends the listing. */
QUON_API int QLIBCFileEnumSection(const char *szPath, SzList **ppList);

/* Adds the pairs of the first section named szSection to *ppHash (which may
 * move; a key read twice keeps the later value). The body ends at the first
 * line beginning with '['. Records ERR_NONE when the section was found, else
 * ERR_SECTION_NOT_FOUND, and returns the table's pair count; -1 with
 * ERR_BAD_PARAMETER, ERR_OPEN_FAILED or the table's code. */
QUON_API int QLIBCFileGetSection(const char *szPath, const char *szSection, SzHash **ppHash);

/* Copies szKey's value in section szSection into szValue (cbValue bytes).
 * 0; -1 with ERR_BAD_PARAMETER (logged), ERR_SECTION_NOT_FOUND (also for a
 * section without pairs or an unreadable file), ERR_KEY_NOT_FOUND,
 * ERR_SNPRINTF_TRUNCATED or ERR_OUT_OF_MEMORY. On every failure after the
 * argument checks szValue holds the empty string (never truncated text). */
QUON_API int QLIBCFileGetSectionValue(const char *szFile, const char *szSection, const char *szKey,
                                      char *szValue, int cbValue);

/* Finds the first section (file order) holding a key whose value equals
 * szValue ignoring ASCII case, and copies its name and the key into the
 * buffers given (NULL or size 0: not wanted; a hit that does not fit is
 * passed over). 1 if found, 0 if not (also for a file without sections);
 * -1 with ERR_BAD_PARAMETER (logged) or ERR_OUT_OF_MEMORY. */
QUON_API int QLIBCFileGetSectionByValue(const char *szFile, const char *szValue, char *szSection,
                                        int cbSection, char *szKey, int cbKey);

/* Appends the section in place, after a line feed if the file is empty or
 * its last line lacks one (created if missing). 1; 0 if a section of the
 * name exists (nothing written or recorded); -1 with ERR_BAD_PARAMETER
 * (also a refused format, after the separating line feed),
 * ERR_OPEN_FAILED, ERR_WRITE_FAILED, or nothing recorded for a read error. */
QUON_API int QLIBCFileAddSection(const char *szPath, const char *szSection, const SzHash *pHash,
                                 const char *szFormat);

/* As QLIBCFileAddSection, through the whole-file rewrite: the file keeps its
 * owner, group and mode (a missing file is created with 0666 less the
 * umask). Also ERR_READ_FAILED, ERR_RENAME_FAILED; a failure leaves the
 * file as it was. Argument checks are logged. */
QUON_API int QLIBCFileAddSectionAtomic(const char *szFile, const char *szSection,
                                       const SzHash *pHash, const char *szFormat);

/* Rewrites every section named szSection: with flags bit 0 replaced by the
 * head (szNewSection, or the old name) and the pairs of pHash (NULL: none),
 * else removed. The old body goes except its comment lines ('#' or ';'
 * first), which follow the new pairs. 1 if a section was found; 0 with
 * ERR_KEY_NOT_FOUND (file untouched); -1 with ERR_BAD_PARAMETER (also a
 * refused format), ERR_OPEN_FAILED (also a missing file or a directory),
 * ERR_STAT_FAILED, ERR_READ_FAILED, ERR_WRITE_FAILED, ERR_QUOTA_EXCEEDED,
 * ERR_RENAME_FAILED. */
QUON_API int QLIBCIFileModifySection(const char *szPath, const char *szSection,
                                     const char *szNewSection, const SzHash *pHash, int flags,
                                     const char *szFormat);

/* QLIBCIFileModifySection with flags 1; ERR_BAD_PARAMETER for a NULL table
 * first. */
QUON_API int QLIBCFileSetSection(const char *szPath, const char *szSection,
                                 const char *szNewSection, const SzHash *pHash,
                                 const char *szFormat);

/* QLIBCIFileModifySection removing the section. */
QUON_API int QLIBCFileRemoveSection(const char *szPath, const char *szSection);

/* Sets szKey to szValue in the first section of the name, which must exist
 * and hold a pair. Only the key's lines change, as QUONFileSectionSet
 * (<quoncore/ext.h>) changes it: the line keeps its spacing and quotes (a
 * value that would not read back bare is quoted), a new key follows the
 * section's last pair, and every other byte of the file stays. The writers'
 * rule applies. 0; -1 with ERR_BAD_PARAMETER (logged for NULL),
 * ERR_OPEN_FAILED, ERR_SECTION_NOT_FOUND, ERR_KEY_NOT_FOUND for a section
 * without pairs (the file untouched), ERR_READ_FAILED, ERR_OUT_OF_MEMORY,
 * ERR_QUOTA_EXCEEDED when the disk quota is full, or the rewrite's code. */
QUON_API int QLIBCFileSetSectionValue(const char *szFile, const char *szSection,
                                      const char *szKey, const char *szValue);

/* ---- line-oriented edits ---- */

/* Lines are matched with QLIBCILineMatch (comments never match); the line
 * text is the line without its final line feed (a CR stays). Changes go
 * through the whole-file rewrite under the edit lock (see the key/value
 * rewriting section); a missing file given to QLIBCFileAddLine or
 * QLIBCFileSetLine is created holding the text alone. A text written as a
 * line (and the replacement of QLIBCFileReplaceSubStr) holding a line feed or
 * a carriage return is refused with ERR_BAD_PARAMETER, the file untouched. */

/* Copies the text of the first matching line (LINE_MATCH_ALL: the last)
 * into szOut (cbOut bytes, zero-filled at each match). Text length + 1; 0
 * with ERR_KEY_NOT_FOUND; -1 with ERR_BAD_PARAMETER, ERR_OPEN_FAILED,
 * ERR_READ_FAILED, ERR_BUFFER_TOO_SMALL (szOut then all zero) or the
 * upper-casing's code. */
QUON_API int QLIBCFileGetLine(const char *szPath, const char *szPattern, char *szOut, int cbOut,
                              int flags);

/* Appends every line of the file, however long, line feed included, to
 * *ppList (which may move). 0, or -1 with ERR_BAD_PARAMETER,
 * ERR_OPEN_FAILED, ERR_READ_FAILED or the list's code (the list keeps what
 * was appended). */
QUON_API int QLIBCFileReadLines(const char *szPath, SzList **ppList);

/* Inserts szText as a line before the first line matching szPattern (after
 * it with LINE_ADD_AFTER; the last match with LINE_MATCH_ALL). No pattern:
 * before the first line, or with LINE_ADD_AFTER at the end. 1; 0 with
 * ERR_KEY_NOT_FOUND (file untouched); -1 with ERR_BAD_PARAMETER,
 * ERR_OPEN_FAILED, ERR_STAT_FAILED, ERR_SEEK_FAILED, ERR_READ_FAILED,
 * ERR_WRITE_FAILED, ERR_RENAME_FAILED. */
QUON_API int QLIBCFileAddLine(const char *szPath, const char *szPattern, const char *szText,
                              int flags);

/* Replaces the first matching line (LINE_MATCH_ALL: the last) by szText, or
 * deletes it when szText is NULL. 1; 0 with ERR_KEY_NOT_FOUND; -1 as
 * QLIBCFileAddLine. */
QUON_API int QLIBCFileSetLine(const char *szPath, const char *szPattern, const char *szText,
                              int flags);

/* fUncomment 0: puts '#' before every line that is no comment (after
 * leading blanks) and contains szText; else removes the '#' and the leading
 * blanks of every comment line containing szText. 1 if a line changed; 0
 * with ERR_KEY_NOT_FOUND; -1 with ERR_BAD_PARAMETER, ERR_OPEN_FAILED,
 * ERR_STAT_FAILED, ERR_WRITE_FAILED, ERR_RENAME_FAILED. */
QUON_API int QLIBCFileLineComment(const char *szPath, const char *szText, int fUncomment);

/* Replaces every occurrence of szSub (not empty) by szWith, left to right
 * without overlaps. Occurrences replaced; 0 with ERR_KEY_NOT_FOUND; -1 as
 * QLIBCFileAddLine. */
QUON_API int QLIBCFileReplaceSubStr(const char *szPath, const char *szSub, const char *szWith);

/* Removes every line whose text equals szLine. Lines removed; 0 with
 * ERR_KEY_NOT_FOUND; -1 for a file that cannot be opened (error state
 * untouched) or with ERR_BAD_PARAMETER, ERR_OPEN_FAILED (a directory),
 * ERR_STAT_FAILED, ERR_WRITE_FAILED, ERR_RENAME_FAILED. */
QUON_API int QLIBCFileRemoveLine(const char *szPath, const char *szLine);

/* Replaces the first ullMax lines whose text equals szOld by szNew (NULL:
 * deletes them). Lines handled; 0 with ERR_KEY_NOT_FOUND; ullMax 0: the
 * number of equal lines, file unchanged, nothing recorded; -1 as
 * QLIBCFileRemoveLine. */
QUON_API int QLIBCFileReplaceLine(const char *szPath, const char *szOld, const char *szNew,
                                  uint64_t ullMax);

/* Removes a UTF-8 byte-order mark at the start of the file. 0 when the file
 * had none (untouched) or it was removed; -1 with ERR_BAD_PARAMETER,
 * ERR_OPEN_FAILED, ERR_STAT_FAILED, ERR_READ_FAILED (an empty file),
 * ERR_WRITE_FAILED, ERR_RENAME_FAILED. */
QUON_API int QLIBCFileUTF8BomStrip(const char *szPath);

/* ---- named locks and file locks ---- */

/* Named locks are flock locks on the files of QUON_LOCK_DIR, one per lock
 * bit. A flag word holds the flock operation in its low four bits
 * (QUON_LOCK_SH 1, QUON_LOCK_EX 2, each optionally | QUON_LOCK_NB 4) and
 * the wanted locks in the bits from 0x10 up. Each thread has its own table
 * with a reference count per lock; a forked child starts with an empty one
 * and never releases its parent's locks, and a thread that ends releases
 * the locks it still holds. The lock streams are not close-on-exec: a
 * program the caller executes itself inherits the locks; the programs the
 * library starts close them. */
#define QUON_LOCK_DIR "/run/zuzurar/lock"
#define QUON_LOCK_SH 0x1
#define QUON_LOCK_EX 0x2
#define QUON_LOCK_NB 0x4
#define QUON_LOCK_OP_MASK 0xFu
#define QUON_LOCK_TABLE_ENTRIES 28

/* One entry of a thread's lock table; the table ends with uBit 0. */
typedef struct QuonLockEntry {
  FILE *pStream;      /* read stream on the lock file while held, else NULL */
  const char *szPath; /* the lock file */
  unsigned int uBit;  /* the lock's bit in the flag word */
  int nCount;         /* references this thread holds (0: not held) */
  unsigned int uMode; /* flock operation that took it */
} QuonLockEntry;

QUON_LAYOUT_ASSERT(offsetof(QuonLockEntry, pStream) == 0 && offsetof(QuonLockEntry, szPath) == 8 &&
                       offsetof(QuonLockEntry, uBit) == 16 &&
                       offsetof(QuonLockEntry, nCount) == 20 &&
                       offsetof(QuonLockEntry, uMode) == 24 && sizeof(QuonLockEntry) == 32,
                   "lock table entry layout");

/* Takes every lock named in flags with the operation in its low four bits,
 * in table order, retrying every 50 ms for up to nSeconds (-1: no limit;
 * 0: one attempt; other negatives fail at once). A lock the thread holds
 * already only gains a reference; asking exclusive for a lock held shared
 * fails at once. 0 when all are held; -1 with ERR_LOCK_FAILED,
 * ERR_BAD_PARAMETER (an operation other than 1, 2, 5, 6), ERR_OUT_OF_MEMORY
 * (at once, no retry) or the code of QLIBCILockCheckDir, holding exactly
 * what was held before. */
QUON_API int QLIBCFileLock(unsigned int flags, int nSeconds);

/* Drops one reference to each lock in flags the thread holds (low four bits
 * ignored), releasing the lock with its last one. 0; -1 with
 * ERR_UNLOCK_FAILED if the system refused a release (the entry is freed). */
QUON_API int QLIBCFileUnlock(unsigned int flags);

/* Closes every lock of the thread's table without unlocking it first.
 * 0, or -1 if closing a stream failed. Records nothing. */
QUON_API int QLIBCFileCloseLock(void);

/* The calling thread's lock table (its first entry). */
QUON_API QuonLockEntry *QLIBCFileLockTableGet(void);

/* Creates the lock files that are missing (mode 0444). 0 when every one is
 * a plain file; -1 with ERR_OPEN_FAILED when one cannot be created (also
 * when the directory is missing, or a name is taken by anything but a plain
 * file, symbolic links included). */
QUON_API int QLIBCILockCheckDir(void);

/* Logs "Lock (path) is possessed by (program)" for every holder of the locks
 * in flags listed in /proc/locks. 0; -1 with ERR_OPEN_FAILED, or
 * ERR_READ_FAILED / ERR_OUT_OF_MEMORY when reading it broke off. */
QUON_API int QLIBCFileLockInfoDump(unsigned int flags);

/* Opens szPath read-write (created 0644 if missing) and flocks it without
 * blocking, exclusive if bExclusive else shared. A final symbolic link is
 * followed, except in a world-writable sticky directory (such as /tmp) when
 * the link belongs neither to the caller nor to the directory's owner: that
 * one is refused (ERR_OPEN_FAILED), as the kernel's protected links would.
 * The descriptor is not close-on-exec: a program the caller executes itself
 * (its own fork and exec, its own posix_spawn, or a fork of QLIBCProcForkEx
 * that goes on in the caller's code) inherits it and keeps the lock while it
 * runs; the programs the library starts (QLIBCExec*, QLIBCPopen*,
 * QLIBCBackgroundExec, QLIBCTimedExecWithEnv, QUONProcRun*) close it, so the
 * lock ends with its holder. Release it with QLIBCFileUnlockByFile: a
 * descriptor closed otherwise is told apart by its file, and its number is
 * not closed in those programs once it names another file. 1 with the
 * descriptor in *pFd (release with QLIBCFileUnlockByFile); 0 with
 * ERR_BAD_PARAMETER, ERR_OPEN_FAILED or ERR_LOCK_FAILED, nothing left open. */
QUON_API int QLIBCFileLockByFile(const char *szPath, int bExclusive, int *pFd);

/* As QLIBCFileLockByFile, retrying every 50 ms for up to nSeconds (-1: no
 * limit; 0: one attempt; other negatives: none). */
QUON_API int QLIBCFileLockTimeByFile(const char *szPath, int bExclusive, int nSeconds, int *pFd);

/* Unlocks and closes fd. 1; 0 with ERR_BAD_PARAMETER, ERR_UNLOCK_FAILED (fd
 * stays open) or ERR_CLOSE_FAILED. */
QUON_API int QLIBCFileUnlockByFile(int fd);

/* ---- file-system helpers ---- */

/* Extended status record, as the appliance kernel's status calls fill it:
 * the standard record, then a creation time and an attribute word. */
typedef struct QuonExtStat {
  struct stat stStat;      /* the standard fields (request QUONST_STAT) */
  struct timespec tsCrTime; /* creation time (request QUONST_CRTIME) */
  uint32_t uKernel;        /* the kernel's; never read or set here */
  uint32_t uAttr;          /* attribute word (request QUONST_ATTR) */
  uint8_t abUnused[40];
} QuonExtStat;

QUON_LAYOUT_ASSERT(sizeof(struct stat) == 144 && offsetof(struct stat, st_atime) == 72 &&
                       offsetof(struct stat, st_mtime) == 88 &&
                       offsetof(struct stat, st_ctime) == 104 && sizeof(struct timespec) == 16,
                   "standard status record of x86-64 Linux");
QUON_LAYOUT_ASSERT(offsetof(QuonExtStat, stStat) == 0 && offsetof(QuonExtStat, tsCrTime) == 144 &&
                       offsetof(QuonExtStat, uKernel) == 160 &&
                       offsetof(QuonExtStat, uAttr) == 164 &&
                       offsetof(QuonExtStat, abUnused) == 168 && sizeof(QuonExtStat) == 208,
                   "extended status record layout");

/* Request word of the extended status operations; other bits go to the
 * kernel unchanged. */
#define QUONST_STAT        0x1        /* the standard fields */
#define QUONST_ATTR        0x2        /* the attribute word */
#define QUONST_CRTIME      0x8        /* the creation time */
#define QUONST_IS_CASELESS 0x10000000 /* look the path up ignoring letter case */

/* Flags of QLIBCFileUTime. */
#define QUON_UTIME_ATIME_MTIME 0x1    /* set access and modification times */
#define QUON_UTIME_CRTIME      0x2    /* set the creation time */
#define QUON_UTIME_NOFOLLOW    0x1000 /* access/modification: not through a final link */
#define QUON_UTIME_LOG         0x2000 /* log a failed system call */

/* 1 if szPath (links followed) is an existing regular file, else 0 (also for
 * NULL). Records nothing. */
QUON_API int QLIBCFileExist(const char *szPath);

/* 0 if szPath is a regular file (left untouched) or was created empty; -1
 * with ERR_BAD_PARAMETER for NULL, or, logged without a code, when it cannot
 * be created (a final symbolic link is never created through). */
QUON_API int QLIBCFileTouch(const char *szPath);

/* 1 if the absolute szPath names a directory (links followed), else 0:
 * ERR_BAD_PARAMETER for NULL, "/" or a relative path, ERR_STAT_FAILED when
 * the status cannot be read, nothing for a missing path. */
QUON_API int QLIBCFileCheckDir(const char *szPath);

/* Appends to *ppList (an allocated list) the names in directory szPath,
 * "." and ".." left out, of directories (ENUM_DIR_DIRECTORIES) and regular
 * files (ENUM_DIR_FILES; neither bit: both), links followed, in directory
 * order. With szPattern, only names QLIBCILineMatch matches under flags
 * (LINE_MATCH_PREFIX, LINE_MATCH_SUFFIX, LINE_MATCH_CASELESS). The list's
 * nItem (earlier items counted); -1 with ERR_BAD_PARAMETER (also for a NULL
 * *ppList or negative flags), ERR_OPEN_FAILED, or the append's code
 * (ERR_OUT_OF_MEMORY; the names appended before it stay in the list). */
QUON_API int QLIBCFileEnumDir(const char *szPath, const char *szPattern, SzList **ppList, int flags);

/* Sets times of szFilePath: with QUON_UTIME_ATIME_MTIME pTime[0] and pTime[1]
 * (now when pTime is NULL), with QUON_UTIME_CRTIME the creation time
 * pTime[2]. 0; -1 with ERR_BAD_PARAMETER, ERR_NOT_PERMITTED (EPERM, EACCES,
 * or a kernel without creation times) or ERR_UNKNOWN. */
QUON_API int QLIBCFileUTime(const char *szFilePath, unsigned int flags, const struct timespec *pTime);

/* The creation time of szFilePath (caseless look-up if bCaseless is 1) into
 * *pTimeSpec; where the file system keeps none, the earliest of the access,
 * modification and change times of pSt (already filled with the standard
 * fields; NULL: read here). 0; -1 with ERR_BAD_PARAMETER or ERR_READ_FAILED. */
QUON_API int QLIBCFileCreateTimeGet(const char *szFilePath, const QuonExtStat *pSt, int bCaseless,
                                    struct timespec *pTimeSpec);

/* Extended status of a path, a path looked up ignoring case, a descriptor,
 * and the two without following a final symbolic link. flags is the request
 * word; with QUONST_CRTIME and no creation time kept, the earliest of the
 * other times is supplied. 0; -1 with ERR_BAD_PARAMETER (QUONST_IS_CASELESS
 * passed to QLIBCFileStat or QLIBCFileLStat), ERR_NOT_PERMITTED (the same
 * bit passed to QLIBCFileFStat) or ERR_READ_FAILED (pSt may then be partly
 * filled). */
QUON_API int QLIBCFileStat(const char *szFilePath, unsigned int flags, QuonExtStat *pSt);
QUON_API int QLIBCFileCaselessStat(const char *szFilePath, unsigned int flags, QuonExtStat *pSt);
QUON_API int QLIBCFileFStat(int fd, unsigned int flags, QuonExtStat *pSt);
QUON_API int QLIBCFileLStat(const char *szFilePath, unsigned int flags, QuonExtStat *pSt);
QUON_API int QLIBCFileCaselessLStat(const char *szFilePath, unsigned int flags, QuonExtStat *pSt);

QUON_EXTERN_C_END

#endif
