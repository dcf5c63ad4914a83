/*
 * libquoncore extensions: calls and names beyond the library's original
 * interface, kept apart so that the original interface stays as it was.
 *
 * Everything here carries the prefix QUON (never QLIBC) and is exported in
 * the version node QUON_EXT_1.0 of the shared object, or QUON_EXT_1.1 for
 * the later additions marked so below. Extension names never
 * begin with QUONI, which the original interface uses for its internal-use
 * exports. No call here changes the behaviour of an original call.
 *
 * Each function is declared on one line beginning "QUON_API type Name(": the
 * build's export check reads the names from here.
 *
 * Sections, one per topic:
 *   error text                 QUONErrText, QUONErrName
 *   named constants            lock bits and modes, code-page ids
 *   running programs           QUONProcRun, QUONProcRunEx (QUONProcRunEx:
 *                              node QUON_EXT_1.1)
 *   sectioned files            QUONFileSectionSet, QUONFileSectionRemoveKey,
 *                              QUONFileSectionGet, QUONFileSectionPairs
 *   locks in milliseconds      QUONFileLockMs, QUONFileLockPath, QUONFileLockFd
 *                              (node QUON_EXT_1.1)
 *   what writers accept        QUONFilePairRefusal, QUONFileValueNeedsQuotes
 *   key/value look-up          QUONFileKeyState, QUONFileKeys
 *   code-page table            QUONCodePageCount, QUONCodePageName,
 *                              QUONCodePageCharset, QUONCodePageId,
 *                              QUONCodePageValueName
 *   batch edits                QUONFileSetPairs, QUONFileSectionSetPairs,
 *                              QUONFileSectionMerge, QUONFileSectionDelete,
 *                              QUONFileSectionEdit, QUONFileRemoveKeys,
 *                              QUONFileResolveLink
 *                              (these four topics: node QUON_EXT_1.1)
 */
#ifndef QUONCORE_EXT_H
#define QUONCORE_EXT_H

#include <quoncore/common.h>
#include <quoncore/container.h>
#include <quoncore/file.h>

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

/* ---- named constants ---- */

/* Names for the numbers that callers of the original interface otherwise
 * write bare. They add nothing to what the calls accept: each is the value
 * the call's own description gives. */

/* Named locks (QLIBCFileLock, QLIBCFileUnlock, QLIBCFileLockInfoDump): one
 * bit per lock file under QUON_LOCK_DIR, named after the file. Combine them
 * with a lock operation of <quoncore/file.h> (QUON_LOCK_SH, QUON_LOCK_EX,
 * optionally | QUON_LOCK_NB) for QLIBCFileLock; QLIBCFileUnlock takes the
 * bits alone. */
#define QUON_LOCK_PW                 0x10u        /* lock_pw */
#define QUON_LOCK_GR                 0x20u        /* lock_gr */
#define QUON_LOCK_SMB                0x40u        /* lock_smb */
#define QUON_LOCK_RC                 0x80u        /* lock_rc */
#define QUON_LOCK_HOST               0x100u       /* lock_host */
#define QUON_LOCK_EXPORTS            0x200u       /* lock_exports */
#define QUON_LOCK_NW                 0x400u       /* lock_nw */
#define QUON_LOCK_QUONINFO           0x800u       /* lock_quoninfo */
#define QUON_LOCK_APPLE              0x1000u      /* lock_apple */
#define QUON_LOCK_SNMP               0x2000u      /* lock_snmp */
#define QUON_LOCK_WIN                0x4000u      /* lock_win */
#define QUON_LOCK_TAPEBKP            0x8000u      /* lock_tapebkp */
#define QUON_LOCK_CONNECT            0x10000u     /* lock_connect */
#define QUON_LOCK_USBIDMAP           0x20000u     /* lock_usbidmap */
#define QUON_LOCK_DUSERUID           0x40000u     /* lock_duseruid */
#define QUON_LOCK_DUSERGID           0x80000u     /* lock_dusergid */
#define QUON_LOCK_FSTAB              0x100000u    /* lock_fstab */
#define QUON_LOCK_HOTSWAP            0x200000u    /* lock_hotswap */
#define QUON_LOCK_SPACE              0x400000u    /* lock_space */
#define QUON_LOCK_TTYS1              0x800000u    /* lock_ttys1 */
#define QUON_LOCK_SRVMGR             0x1000000u   /* lock_srvmgr */
#define QUON_LOCK_QUONMOUNT          0x2000000u   /* lock_quonmount */
#define QUON_LOCK_LUNBKPTASK         0x4000000u   /* lock_lunbkptask */
#define QUON_LOCK_LUNBKP_ENV         0x8000000u   /* lock_lunbkp_env */
#define QUON_LOCK_PKG                0x10000000u  /* lock_pkg */
#define QUON_LOCK_FTP_CURRLOG        0x20000000u  /* lock_ftp_currlog */
#define QUON_LOCK_SSHD_REFERNCE      0x40000000u  /* lock_sshd_refernce */
#define QUON_LOCK_SFTP_CURRLOG       0x80000000u  /* lock_sftp_currlog */

/* The usual lock operations as one word. */
#define QUON_LOCK_SH_NB (QUON_LOCK_SH | QUON_LOCK_NB) /* 0x5: shared, retried without blocking */
#define QUON_LOCK_EX_NB (QUON_LOCK_EX | QUON_LOCK_NB) /* 0x6: exclusive, retried without blocking */
/* QLIBCFileLock's time limit: no limit. */
#define QUON_LOCK_NO_LIMIT (-1)

/* The information file's edit lock as the library itself takes it around
 * every change of /etc/quoninfo.conf: exclusive, non-blocking, retried for
 * up to 5 seconds; released with QUON_LOCK_QUONINFO alone.
 *   QLIBCFileLock(QUON_LOCK_INFO_EDIT, QUON_LOCK_INFO_SECONDS);
 *   ...
 *   QLIBCFileUnlock(QUON_LOCK_QUONINFO); */
#define QUON_LOCK_INFO_EDIT    (QUON_LOCK_QUONINFO | QUON_LOCK_EX_NB) /* 0x806 */
#define QUON_LOCK_INFO_SECONDS 5

/* QLIBCFileLockByFile and QLIBCFileLockTimeByFile: the kind of lock. */
#define QUON_LOCK_FILE_SHARED    0
#define QUON_LOCK_FILE_EXCLUSIVE 1

/* Code-page identifiers of the Unicode calls (QLIBCUnicodeStrCPToUTF8,
 * QLIBCUnicodeStrUTF8ToCP, QLIBCUnicodeIOpenConvertor): UTF-8, UTF-16 and
 * the Windows-family pages; QUON_CP_MAC(id) is the Macintosh page that goes
 * with a Windows-family one. */
#define QUON_CP_UTF8                   0
#define QUON_CP_UTF16                  1
#define QUON_CP_WIN_ENGLISH            2
#define QUON_CP_WIN_GREEK              3
#define QUON_CP_WIN_WESTEURO           4
#define QUON_CP_WIN_LATIN2             5
#define QUON_CP_WIN_TURKISH            6
#define QUON_CP_WIN_ICELANDIC          7
#define QUON_CP_WIN_HEBREW             8
#define QUON_CP_WIN_CYRILLIC           9
#define QUON_CP_WIN_THAI               10
#define QUON_CP_WIN_JAPANESE           11
#define QUON_CP_WIN_CHINSIMP           12
#define QUON_CP_WIN_KOREAN             13
#define QUON_CP_WIN_CHINTRAD           14
#define QUON_CP_WIN_EASTEURO_1250      15
#define QUON_CP_WIN_CYRILLIC_1251      16
#define QUON_CP_WIN_WESTEURO_1252      17
#define QUON_CP_WIN_GREEK_1253         18
#define QUON_CP_WIN_TURKISH_1254       19
#define QUON_CP_WIN_HEBREW_1255        20
#define QUON_CP_WIN_ARABIC_1256        21
#define QUON_CP_MAC_OFFSET             20
#define QUON_CP_MAC(winId)             ((winId) + QUON_CP_MAC_OFFSET)

/* ---- running programs ---- */

/* How a child of QUONProcRun ended (QuonRunResult.nEnd). */
#define QUON_RUN_EXITED   1 /* it exited: nStatus is its exit status, 0..255 */
#define QUON_RUN_SIGNALED 2 /* a signal ended it: nStatus is the signal number */
#define QUON_RUN_TIMEOUT  3 /* the time limit passed: its process group was killed
                               with SIGKILL and the child reaped; nStatus is 0 */

/* QUONProcRun flag word. */
#define QUON_RUN_SEARCH_PATH    0x01 /* argv[0] without '/' is looked up in the caller's PATH */
#define QUON_RUN_MERGE_STDERR   0x02 /* standard error goes to the output buffer too, in order */
#define QUON_RUN_INHERIT_STDIN  0x04 /* the child reads the caller's standard input, not /dev/null */
#define QUON_RUN_INHERIT_STDOUT 0x08 /* the child writes to the caller's standard output, uncaptured */
#define QUON_RUN_INHERIT_STDERR 0x10 /* the child writes to the caller's standard error, uncaptured */

typedef struct QuonRunResult {
  int nEnd;          /* QUON_RUN_EXITED, QUON_RUN_SIGNALED or QUON_RUN_TIMEOUT */
  int nStatus;       /* exit status or signal number, as nEnd says */
  size_t cbOut;      /* bytes of standard output stored (a NUL follows them) */
  size_t cbErr;      /* bytes of standard error stored (a NUL follows them) */
  size_t cbOutTotal; /* bytes the child wrote to standard output; above cbOut: truncated */
  size_t cbErrTotal; /* bytes the child wrote to standard error; above cbErr: truncated */
} QuonRunResult;

/* Runs the program argv[0] with the argument vector argv (NULL-terminated,
 * passed as given; no shell) and the environment envp (NULL: the caller's),
 * waits for it at most msTimeout milliseconds (0: no limit), and collects
 * its standard output and standard error.
 *
 * Output: at most cbOut - 1 bytes of standard output are stored in pOut and
 * followed by a NUL (the bytes may hold NULs of their own: use cbOut of the
 * result); the rest is read and dropped, so a talkative child never blocks,
 * and counted in cbOutTotal. pOut NULL with cbOut 0 drops all of it. The same
 * for standard error with pErr and cbErr. Standard input is /dev/null.
 *
 * The child runs in a process group of its own with every signal action at
 * its default and no signal blocked, and holds only descriptors 0, 1 and 2:
 * every other descriptor of the caller is closed in it. When the limit
 * passes, the whole group is killed with SIGKILL and the child reaped. Output
 * that the child's descendants write after the child itself has ended is not
 * waited for. (With QUON_RUN_INHERIT_STDIN on a terminal, the child's own
 * group is not the terminal's foreground group.)
 *
 * The library installs no signal handler and changes no signal action (of
 * SIGCHLD neither): the child's end is awaited through a process descriptor
 * that comes with the child. The caller's SIGCHLD handler sees the child's
 * end as any child's; if SIGCHLD is ignored or a handler of the caller
 * reaps the child first, the status is still read from the descriptor on
 * Linux 6.15 and later, which records it when that reaping is done: the
 * library asks again until it is there, for up to 2 s (before 6.15: -1 with
 * ERR_SYSTEM, errno ECHILD). On
 * kernels without process descriptors (before 5.3) it falls back to fork
 * and a waitpid poll every few milliseconds.
 *
 * 0 when the child ran: *pResult says how it ended (a timeout is no failure
 * of the call and records nothing). -1 when it could not be run, with errno
 * set: ERR_BAD_PARAMETER (NULL argv, argv[0] or pResult, an empty argv[0], a
 * negative msTimeout, a NULL buffer with a size, an unknown flag),
 * ERR_NO_SUCH_FILE (the program does not exist, ENOENT),
 * ERR_PERMISSION_DENIED (it may not be executed, EACCES or EPERM),
 * ERR_FORK_FAILED (no process could be created), ERR_SYSTEM (pipes, waiting,
 * or execution failed otherwise, e.g. ENOEXEC). Thread-safe. */
QUON_API int QUONProcRun(char *const argv[], char *const envp[], unsigned int flags, int msTimeout,
                         char *pOut, size_t cbOut, char *pErr, size_t cbErr, QuonRunResult *pResult);

/* QUONProcRunEx (QUON_EXT_1.1) options. Zero-filled with cbSize set, they run the program
 * with no time limit, standard input from /dev/null and its output dropped.
 * The structure may grow at its end: cbSize tells the library which fields
 * the caller knows (a larger size is accepted when the bytes past the
 * fields this library knows are zero). */
typedef struct QuonRunOptions {
  size_t cbSize;         /* sizeof(QuonRunOptions) */
  unsigned int fFlags;   /* QUON_RUN_* flags, as for QUONProcRun (QUON_RUN_INHERIT_STDIN
                            passes standard input through) */
  int nSignal;           /* sent at the limit; 0: SIGTERM */
  double dTimeout;       /* the limit in seconds, fractions allowed; 0: none. Limits
                            above 1e9 s (31 years) count as 1e9 s */
  double dKillAfter;     /* seconds from that signal to SIGKILL; 0: QUON_RUN_KILL_AFTER_DEFAULT;
                            negative: SIGKILL is never sent. Not used when nSignal is SIGKILL */
  char *const *envp;     /* the program's environment; NULL: the caller's */
  char *pOut;            /* standard output, as QUONProcRun stores it; NULL with cbOut 0: dropped */
  size_t cbOut;
  char *pErr;            /* standard error, the same way */
  size_t cbErr;
} QuonRunOptions;

/* Seconds from the limit's signal to SIGKILL when dKillAfter is 0. */
#define QUON_RUN_KILL_AFTER_DEFAULT 5.0

/* How a child of QUONProcRunEx ended. cbSize is set by the caller, as for
 * the options; the library writes only the fields that size holds. */
typedef struct QuonRunExResult {
  size_t cbSize;     /* sizeof(QuonRunExResult) */
  int nEnd;          /* QUON_RUN_EXITED, QUON_RUN_SIGNALED or QUON_RUN_TIMEOUT */
  int nStatus;       /* exit status or signal number, as nChildEnd says */
  int nChildEnd;     /* how the child itself ended, also after a timeout:
                        QUON_RUN_EXITED or QUON_RUN_SIGNALED */
  int bKilled;       /* 1 when SIGKILL was sent (as the signal, or after dKillAfter) */
  size_t cbOut;      /* bytes of standard output stored (a NUL follows them) */
  size_t cbErr;      /* bytes of standard error stored (a NUL follows them) */
  size_t cbOutTotal; /* bytes the child wrote to standard output; above cbOut: truncated */
  size_t cbErrTotal; /* bytes the child wrote to standard error; above cbErr: truncated */
} QuonRunExResult;

/* Runs the program argv[0] as QUONProcRun does (the same child: its own
 * process group, default signal actions, only descriptors 0-2; argv[0]
 * looked up in PATH with QUON_RUN_SEARCH_PATH; the same capture), with the
 * options of *pOpts. When dTimeout passes, nSignal goes to the child and to
 * its process group (followed by SIGCONT unless it is SIGKILL or SIGCONT,
 * so a stopped program gets it too); if the child is still there
 * dKillAfter seconds later, SIGKILL follows to both. The call returns when
 * the child has ended, however long that takes after the limit when
 * SIGKILL is never sent. nEnd is QUON_RUN_TIMEOUT when the limit passed
 * (nChildEnd and nStatus then say how the child ended: a program that
 * handles SIGTERM and exits 0 gives QUON_RUN_EXITED and 0), else nChildEnd.
 *
 * The child's status is read whatever the caller's SIGCHLD action, as for
 * QUONProcRun.
 *
 * 0 when the child ran: *pResult says how it ended. -1 when it could not be
 * run, with errno set and the codes of QUONProcRun; ERR_BAD_PARAMETER also
 * for a NULL pOpts, a cbSize too small (of the options or the result) or
 * larger with non-zero bytes past the known fields, a negative, infinite or
 * NaN dTimeout, a NaN dKillAfter, or a signal number that is no signal.
 * Thread-safe. */
QUON_API int QUONProcRunEx(char *const argv[], const QuonRunOptions *pOpts, QuonRunExResult *pResult);

/* ---- sectioned files ---- */

/* Edits that keep a sectioned file as it was written: setting or removing a
 * key changes that key's line and nothing else, every other byte of the file
 * (comments, blank lines, spacing, quotes, CR LF line ends, the order of
 * keys and sections) stays. Changes go through the whole-file rewrite, like
 * QLIBCFileSetSection: a temporary file beside the target (unnamed until
 * just before the rename), given its owner, group, mode and extended
 * attributes, synced, renamed over it; a failure leaves the file exactly as
 * it was. Each call holds the file's edit lock (<quoncore/file.h>, key/value
 * rewriting) from before it reads the file to the end of the rename, so
 * concurrent edits of distinct keys all land; a wait for another holder is
 * bounded (5 seconds, then ERR_LOCK_FAILED, the file unchanged).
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
 *   quotes if the old value had them (quotes are added when needed); its
 *   earlier lines in the section are removed, so a reader taking a key's
 *   first line finds the new value too.
 * - A missing key is added after the section's last pair (right after its
 *   head when it has none; at the start of the file for ""), with the
 *   indentation, spacing and quoting of that last pair (else of the file's
 *   first pair) and the file's line ends.
 * - A missing section is added at the end of the file, with its head and the
 *   pair, after a blank line unless the file's sections follow each other
 *   without one (lines before the first head, such as a comment at the top,
 *   do not count).
 *   A missing file is created (0666 less the umask).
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

/* ---- locks in milliseconds ---- */

/* Releases a lock taken with QUONFileLockFd. */
#define QUON_LOCK_UN 0x8

/* QLIBCFileLock with its time limit in milliseconds: the same flag word, the
 * same table, order and retries every 50 ms; nMilliseconds -1 no limit (a
 * blocking operation then waits in flock itself), 0 one attempt, other
 * negatives fail at once. 0 when all are held; -1 with ERR_LOCK_FAILED,
 * ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY or the code of QLIBCILockCheckDir,
 * holding exactly what was held before. */
QUON_API int QUONFileLockMs(unsigned int flags, int nMilliseconds);

/* Locks any file or directory by path with nOp QUON_LOCK_SH or QUON_LOCK_EX
 * and stores the locked descriptor in *pFd, for QLIBCFileUnlockByFile. A
 * directory, and an existing file the caller may not write, are opened
 * read-only; anything else as QLIBCFileLockByFile opens it (read-write,
 * created 0644 when missing, a final symbolic link followed except in a
 * world-writable sticky directory when the link belongs neither to the
 * caller nor to the directory's owner). The descriptor is not close-on-exec;
 * the programs the library starts close it, as for QLIBCFileLockByFile.
 * nMilliseconds -1 waits in flock as long as it takes, 0 allows one
 * attempt, more retries every 50 ms until the limit. 0; -1 with
 * ERR_BAD_PARAMETER, ERR_OPEN_FAILED or ERR_LOCK_FAILED (errno
 * EWOULDBLOCK: held elsewhere), the system's errno kept. */
QUON_API int QUONFileLockPath(const char *szPath, int nOp, int nMilliseconds, int *pFd);

/* Applies nOp (QUON_LOCK_SH, QUON_LOCK_EX or QUON_LOCK_UN) to the caller's
 * descriptor fd within nMilliseconds as QUONFileLockPath waits. The lock
 * belongs to the open file description: it lasts while any descriptor of it
 * is open, in this process or another. 0; -1 with ERR_BAD_PARAMETER or
 * ERR_LOCK_FAILED (errno EWOULDBLOCK when held elsewhere, EBADF for a
 * descriptor that is not open). */
QUON_API int QUONFileLockFd(int fd, int nOp, int nMilliseconds);

/* ---- what writers accept (QUON_EXT_1.1) ---- */

/* Why the pair szKey=szValue cannot be written so that its reader returns it
 * as given, in words ("key holds '='", "value holds a line feed"); NULL when
 * it can. szSection NULL asks for a key/value file (the value look-up
 * QLIBCFileGetKeyValue reads it back); otherwise for a section of that name
 * (the section readers, QUONFileSectionGet among them), whose name is
 * checked too. szValue NULL checks the key alone. The rule is the one every
 * writer of the library applies before touching a file: no line feed or
 * carriage return anywhere; a key that is not empty, holds no '=', does not
 * begin with '#' or ';' (nor '[' in a section), has no blank at either end
 * and is not enclosed in double quotes. A value is writable whenever it is
 * one line, provided the writer quotes it where QUONFileValueNeedsQuotes says
 * so (the section edits do that themselves). Static text; records nothing;
 * NULL szKey gives "key is missing". */
QUON_API const char *QUONFilePairRefusal(const char *szSection, const char *szKey, const char *szValue);

/* 1 if szValue must be written in double quotes to be read back whole: it is
 * empty, has white space (space, tab, CR, LF) at an end, or is enclosed in
 * double quotes itself; else 0 (also for NULL). Records nothing. */
QUON_API int QUONFileValueNeedsQuotes(const char *szValue);

/* ---- key/value look-up (QUON_EXT_1.1) ---- */

/* What QUONFileKeyState finds for a key. */
#define QUON_KEY_VALUE     1 /* the deciding line has a value: the look-up returns it */
#define QUON_KEY_NO_VALUE  2 /* the deciding line ends at its '=' ("key=") */
#define QUON_KEY_NO_EQUALS 3 /* the deciding line has no '=' at all (a bare word) */

/* Tells apart the cases in which QLIBCFileGetKeyValue finds no value for
 * szKey in szPath, with the same line syntax: the first line of the key
 * decides, the last one with LINE_MATCH_ALL in fFlags (other bits are
 * ignored). QUON_KEY_VALUE, QUON_KEY_NO_VALUE or QUON_KEY_NO_EQUALS; 0 with
 * ERR_KEY_NOT_FOUND when no line has the key; -1 with ERR_BAD_PARAMETER
 * (NULL, negative flags), ERR_OPEN_FAILED or ERR_READ_FAILED. Reads the file
 * once; changes nothing. */
QUON_API int QUONFileKeyState(const char *szPath, const char *szKey, int fFlags);

/* Pushes onto *ppKeys (it may move) every key of szPath that
 * QLIBCFileGetKeyValue returns a value for, once each, in the order of first
 * appearance: comment lines, lines without a key and keys whose first line
 * has no value are left out. Number of keys pushed; -1 with
 * ERR_BAD_PARAMETER, ERR_OPEN_FAILED, ERR_READ_FAILED, ERR_OUT_OF_MEMORY or
 * the list's code (the list keeps what was pushed). */
QUON_API int QUONFileKeys(const char *szPath, SzList **ppKeys);

/* ---- code-page table (QUON_EXT_1.1) ---- */

/* The code-page identifiers that the Unicode calls accept: 0 to
 * QUONCodePageCount() - 1 (QUON_CP_* above). */
QUON_API int QUONCodePageCount(void);

/* The converter an identifier opens ("UTF-8", "quon_win_greek", ...); NULL
 * for an identifier out of range. Static text; records nothing. */
QUON_API const char *QUONCodePageName(int nId);

/* The usual name of the code page an identifier converts ("windows-1253",
 * "x-mac-greek", "macintosh", "utf-8"); several identifiers may convert the
 * same page. NULL out of range. Static text; records nothing. */
QUON_API const char *QUONCodePageCharset(int nId);

/* The identifier of a code page by name, letter case ignored: a converter
 * name, with or without its "quon_" prefix ("quon_win_greek", "win_greek"),
 * or a usual name ("windows-1253", "cp1253", "utf-8", "utf8", "utf16",
 * "macintosh", "x-mac-greek"). Where several identifiers convert the page of
 * a usual name: 15 to 21 for windows-1250 to windows-1256 (the ones the
 * code-page settings use), else the lowest of them. -1 with
 * ERR_BAD_PARAMETER for NULL, ERR_KEY_NOT_FOUND for an unknown name. */
QUON_API int QUONCodePageId(const char *szName);

/* The value names that QLIBCCodePageSet and QLIBCCodepageValueParse accept
 * ("utf8", "enu", "jpn", ...), by index from 0 in the order they are
 * searched; NULL past the last. Static text; records nothing. */
QUON_API const char *QUONCodePageValueName(int nIndex);

/* ---- batch edits of key/value and sectioned files (node QUON_EXT_1.1) ---- */

/* Flags of the batch edits below. */
#define QUON_EDIT_EXISTING 0x1 /* refuse a missing file (ERR_OPEN_FAILED), section
                                  (ERR_SECTION_NOT_FOUND) or key (ERR_KEY_NOT_FOUND)
                                  instead of creating it; the file stays as it was */
#define QUON_EDIT_KEEP_BOM 0x2 /* a UTF-8 byte-order mark at the start of the file
                                  stays there and is no part of the first line */
#define QUON_EDIT_QUOTED   0x4 /* key/value files: values in double quotes */

/* The batch edits change a file in one whole-file rewrite, as
 * QUONFileSectionSet does (a missing file is created unless
 * QUON_EDIT_EXISTING): every pair is checked first (the rule of
 * QUONFilePairRefusal; ERR_BAD_PARAMETER), and either every change lands or,
 * on any failure, none and the file stays exactly as it was. Each returns
 * the number of pairs (or sections) that changed the text: 0 when the file
 * already held them all (it is then not rewritten); -1 with
 * ERR_BAD_PARAMETER (NULL, an unknown flag, lists of different lengths, a
 * refused pair), the QUON_EDIT_EXISTING codes, ERR_OPEN_FAILED,
 * ERR_READ_FAILED, ERR_OUT_OF_MEMORY, ERR_WRITE_FAILED or ERR_RENAME_FAILED.
 * No call takes a lock of its own beyond what the rewrite takes. */

/* Sets pKeys->pszItem[i] to pValues->pszItem[i] in the key/value file
 * szPath, in list order (a key given twice: the later value). The first line
 * of a key keeps everything but its value (indentation, the spacing around
 * '=', trailing blanks, its quotes), so "port = 80" becomes "port = 8080";
 * later lines of the key go, so first-match and last-match look-ups both
 * read the new value; a missing key is appended as KEY=VALUE, in double
 * quotes where QUONFileValueNeedsQuotes says so or QUON_EDIT_QUOTED asks. */
QUON_API int QUONFileSetPairs(const char *szPath, const SzList *pKeys, const SzList *pValues, unsigned int fFlags);

/* The same for the section szSection of a sectioned file ("" : the lines
 * before the first head), each pair as QUONFileSectionSet sets it. */
QUON_API int QUONFileSectionSetPairs(const char *szPath, const char *szSection, const SzList *pKeys, const SzList *pValues, unsigned int fFlags);

/* Merges the INI fragment pFragment (cbFragment bytes, no NUL) into szPath:
 * every pair of it set in its section as QUONFileSectionSet sets it, in the
 * fragment's order; pairs before the fragment's first head go to the lines
 * before the file's first head. Comment and blank lines of the fragment are
 * skipped; any other line (text without '=', a '[' line that is no head)
 * is refused with ERR_BAD_PARAMETER. A head without pairs adds nothing. */
QUON_API int QUONFileSectionMerge(const char *szPath, const char *pFragment, size_t cbFragment, unsigned int fFlags);

/* Removes the first section szSection ("" : the lines before the first
 * head) with all its own lines: its head and its body up to the next line
 * beginning with '[', comment and blank lines included (QLIBCFileRemoveSection
 * keeps the comments), except a tail that begins with a blank line after
 * its last other line and holds only blank and comment lines (the space
 * before the next section, and what speaks of it). fFlags:
 * QUON_EDIT_KEEP_BOM. 1; -1 with ERR_SECTION_NOT_FOUND (the file untouched),
 * ERR_OPEN_FAILED for a missing file (never created), or the codes above. */
QUON_API int QUONFileSectionDelete(const char *szPath, const char *szSection, unsigned int fFlags);

/* Applies nEdits edits of sectioned pairs in one rewrite, in order: edit i
 * sets apszKeys[i] in the section apszSections[i] ("" : the lines before
 * the first head) to apszValues[i] as QUONFileSectionSet sets it, or, where
 * apszValues[i] is NULL, drops every pair line of that key in that section
 * as QUONFileSectionRemoveKey does (a key that is not there is no change,
 * unless QUON_EDIT_EXISTING refuses it). Sections may differ from edit to
 * edit. The number of edits that changed the text; -1 with the codes
 * above. */
QUON_API int QUONFileSectionEdit(const char *szPath, const char *const *apszSections, const char *const *apszKeys, const char *const *apszValues, int nEdits, unsigned int fFlags);

/* Drops every line of each key of pKeys from the key/value file szPath
 * (the lines QLIBCFileGetKeyValue would match), in one rewrite. fFlags:
 * QUON_EDIT_KEEP_BOM (a leading byte-order mark stays and is no part of the
 * first key). Lines dropped; 0 with ERR_KEY_NOT_FOUND when no line holds any
 * of the keys (the file untouched); -1 with ERR_BAD_PARAMETER,
 * ERR_OPEN_FAILED (a missing file too: nothing is created) or the codes of
 * the batch edits above. */
QUON_API int QUONFileRemoveKeys(const char *szPath, const SzList *pKeys, unsigned int fFlags);

/* The path an edit of szPath reaches through symbolic links: while the last
 * component is a link, its target (relative targets taken from the link's
 * own directory), each hop only where the kernel's protected-links rule
 * allows, whatever the system's setting: a link in a world-writable sticky
 * directory (such as /tmp) owned neither by the caller (its effective user)
 * nor by the directory's owner is refused. A path that is no link comes back
 * as given; a dangling link gives its missing target. Copies the path into
 * szOut (cbOut bytes); szOut NULL with cbOut 0 asks only for the length.
 * Length + 1; -1 with ERR_BAD_PARAMETER (NULL or empty path),
 * ERR_PERMISSION_DENIED (a refused link, errno EACCES), ERR_OPEN_FAILED
 * (errno: ELOOP after 40 links, ENAMETOOLONG, or why a status could not be
 * read) or ERR_BUFFER_TOO_SMALL. Changes nothing. */
QUON_API int QUONFileResolveLink(const char *szPath, char *szOut, int cbOut);

QUON_EXTERN_C_END

#endif
