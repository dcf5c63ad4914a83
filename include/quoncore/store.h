/*
 * Key-value store: btree store files with encoded values, cursors, time stamps.
 */
#ifndef QUONCORE_STORE_H
#define QUONCORE_STORE_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* ---- record encoding ---- */

/* Record descriptors are the engine's DBT (a data pointer followed by a
 * size_t size); they are passed as void * so this header does not clash with
 * the engine's own declarations. */

/* Points the descriptor at cbData bytes at pData, without copying. 0, or -1
 * with ERR_BAD_PARAMETER when pVoidDbt or pData is NULL (cbData 0 is fine). */
QUON_API int QLIBCDBTSet(void *pVoidDbt, void *pData, size_t cbData);

/* Transforms the descriptor's bytes into the buffer *ppData, whose size is
 * *pcbData: the buffer is zero-filled over its whole size, the record's bytes
 * transformed into its start, and the record's length stored in *pcbData.
 * The transform is its own inverse: it both encodes and decodes. 0; -1 with
 * ERR_BAD_PARAMETER for NULL arguments, with no code when *pcbData is
 * smaller than the record (nothing written), ERR_SYSTEM when the tables
 * cannot be derived. */
QUON_API int QLIBCDBTEncode(const void *pVoidDbt, void **ppData, size_t *pcbData);

/* Copies the descriptor's bytes into the caller's heap buffer *ppBuf of
 * recorded size *pcbBuf, allocating or growing it as needed (a NULL *ppBuf
 * gets a block of exactly the record's size); fDecode 1 decodes them, 0
 * copies them unchanged. Afterwards *pcbBuf holds the record's length. 0, or
 * -1 (ERR_BAD_PARAMETER for a record of size 0 or a bad argument,
 * ERR_OUT_OF_MEMORY). */
QUON_API int QLIBCDBTCopyOut(const void *pVoidDbt, void **ppBuf, size_t *pcbBuf, int fDecode);

/* ---- store handle and operations ---- */

/* Cursor types: how the next QLIBCBdbCursorGet moves. */
#define BDB_CURSOR_SET   1 /* to the given key, or the first larger one */
#define BDB_CURSOR_FIRST 2
#define BDB_CURSOR_LAST  3
#define BDB_CURSOR_NEXT  4 /* the first record if the cursor is not placed yet */
#define BDB_CURSOR_PREV  5 /* the last record if the cursor is not placed yet */

/* An open store file. Owned by the caller from QLIBCBdbOpen to QLIBCBdbClose;
 * one thread at a time. */
typedef struct BdbHandle {
  struct __db *db;  /* the engine's handle */
  int nCursorType;  /* BDB_CURSOR_*; BDB_CURSOR_NEXT after opening */
} BdbHandle;

/* The engine's own entry point is exported as well, unchanged, for callers
 * that work with the engine directly: they declare it through the engine's
 * header (<db.h>, its 1.85 interface); this header does not, so that both
 * may be included together.
 * Also exported: dbopen. */

/* Opens (or with O_CREAT creates, mode 0666 less the umask) the btree store
 * at szPath. flags: exactly one of O_RDONLY and O_RDWR, optionally O_CREAT,
 * O_EXCL, O_TRUNC, O_NONBLOCK; anything else is ERR_BAD_PARAMETER. fDup 1
 * allows several records per key.
 *
 * Paths: the store's directory is opened once and every step acts on the
 * name in it. A final symbolic link is followed hop by hop, except where
 * the protected-links rule forbids it (a link in a world-writable sticky
 * directory such as /tmp, owned by neither the caller nor the directory's
 * owner): ERR_PERMISSION_DENIED, whatever the machine's own setting.
 *
 * O_RDONLY reads the store itself, takes no lock, never waits and changes
 * nothing on disk (unless O_CREAT or O_TRUNC ask for it). It sees the last
 * version a writing close put in place.
 *
 * O_RDWR starts a writing session, which lasts until QLIBCBdbClose. Writing
 * sessions of one store are serialised across processes and threads by a
 * write lock of the open file description (F_OFD_SETLK) on the store file,
 * taken before the store is copied and released after the close's rename:
 * a second writer waits and then works on the first one's result, so both
 * sessions' records land. The lock never meets a flock, so a flock of the
 * store or its directory (the caller's own or another user's) does not stop
 * a writer. The wait is at most 10 seconds (another user who may read the
 * store can hold such a lock): then NULL with ERR_LOCK_FAILED, logged, the
 * store unchanged. A thread asking for a second writing handle of a store it
 * has open for writing gets NULL and ERR_LOCK_FAILED at once. The session
 * works on a private unnamed copy that only a successful QLIBCBdbClose puts
 * in the store's place (O_TRUNC acts on the copy): the store file must be
 * writable, its directory too, and the store keeps its owner, mode and
 * extended attributes. A missing store with O_CREAT is created empty at
 * once (a zero-length file, an empty store to every reader), so that the
 * session has a file to lock.
 *
 * A file not written by this process is checked page by page before the
 * engine reads it. A regular file that fails the check, or that the engine
 * finds in a bad format, gives ERR_DB_OPEN_FAILED and is never removed: a
 * reader leaves it as it is; a writer renames it, while it holds the lock
 * and the path still names that file, to "<name>.bad-<UTC
 * YYYYmmddTHHMMSSZ>-<6 letters>" beside it and logs the new name; the next
 * open with O_CREAT then makes an empty store. Other failures:
 * ERR_NO_SUCH_FILE, ERR_PERMISSION_DENIED, ERR_NO_SPACE, ERR_OPEN_FAILED,
 * ERR_OUT_OF_MEMORY. NULL on failure. */
QUON_API BdbHandle *QLIBCBdbOpen(const char *szPath, int flags, int fDup);

/* Frees the handle. For a handle opened O_RDWR it first writes the engine's
 * pages into the private copy, syncs it, names it "<store>.XXXXXX" and
 * renames it over the store at once, syncs the directory and then ends the
 * session (the next writer may start). A session that changed nothing
 * leaves the store as it was (same file, times and bytes). 0; -1 for a NULL
 * pDb, and -1 when the write-back fails (ERR_NO_SPACE, ERR_QUOTA_EXCEEDED,
 * ERR_IO, ERR_INTERRUPTED, ERR_DB_CLOSE_FAILED, ERR_RENAME_FAILED recorded,
 * and logged): the store then keeps its previous version whole and the
 * handle is freed all the same. Two writers never both get 0 with records
 * of one of them gone. A writer killed between the naming and the rename
 * leaves its named copy, which the store's next writer removes. */
QUON_API int QLIBCBdbClose(BdbHandle *pDb);

/* Reads the value under the key, decoded, into the heap buffer *ppValue of
 * recorded size *pcbValue (grown as needed; NULL allocates), zero-filled
 * beyond the value; *pcbValue then holds the value's length. The value is
 * not NUL-terminated: a buffer allocated here has exactly the value's
 * length (a caller that wants a C string stores the NUL as part of the
 * value, or hands in a buffer at least one byte longer). 0, or -1:
 * ERR_BAD_PARAMETER, ERR_KEY_NOT_FOUND, ERR_IO, ERR_INTERRUPTED,
 * ERR_DB_GET_FAILED, ERR_OUT_OF_MEMORY. */
QUON_API int QLIBCBdbGet(BdbHandle *pDb, const void *pKey, size_t cbKey, void **ppValue,
                         size_t *pcbValue);

/* Writes the value (encoded) under the key: replaces the record, or adds one
 * in a store with duplicates. A key beginning with "#" first loses every
 * earlier record under it. 0, or -1: ERR_BAD_PARAMETER (NULL or empty key or
 * value), ERR_OUT_OF_MEMORY, ERR_IO, ERR_INTERRUPTED, ERR_NO_SPACE,
 * ERR_DB_PUT_FAILED. */
QUON_API int QLIBCBdbSet(BdbHandle *pDb, const void *pKey, size_t cbKey, const void *pValue,
                         size_t cbValue);

/* Deletes every record under the key. 0, or -1: ERR_BAD_PARAMETER,
 * ERR_KEY_NOT_FOUND, ERR_IO, ERR_INTERRUPTED, ERR_NO_SPACE,
 * ERR_DB_DELETE_FAILED. */
QUON_API int QLIBCBdbDelete(BdbHandle *pDb, const void *pKey, size_t cbKey);

/* Sets how the next QLIBCBdbCursorGet moves (BDB_CURSOR_*). 0, or -1 with
 * ERR_BAD_PARAMETER for a NULL pDb or a type outside 1 to 5. */
QUON_API int QLIBCBdbCursorSetType(BdbHandle *pDb, int nType);

/* Moves the cursor and returns the record there: the key unchanged and the
 * value decoded, into the caller's heap buffers (grown as needed). For
 * BDB_CURSOR_SET, *ppKey and *pcbKey hold the search key on entry. fSkip 1
 * passes over records whose key begins with "#" (a FIRST/SET cursor then
 * becomes NEXT, LAST becomes PREV). 0, or -1: ERR_DB_SEQ_FAILED when no
 * record is left in that direction; ERR_BAD_PARAMETER, ERR_IO,
 * ERR_INTERRUPTED, ERR_DB_GET_FAILED, ERR_OUT_OF_MEMORY. */
QUON_API int QLIBCBdbCursorGet(BdbHandle *pDb, int fSkip, void **ppKey, size_t *pcbKey,
                               void **ppValue, size_t *pcbValue);

/* Frees a buffer returned by the store operations; NULL is ignored. */
QUON_API void QLIBCBdbFree(void *p);

/* ---- synchronisation time stamps ---- */

/* Hidden records: the configuration time stamp under the 15 bytes
 * "#QUON@SYNC@TIME" (no NUL), and a file's modification time under
 * "#QUON@SYNC@TIME@" + the name as given + a NUL; 8-byte values in host byte
 * order. Each write replaces the earlier record, even with duplicates. */

/* Writes the configuration time stamp. 0, or -1 (ERR_BAD_PARAMETER, the
 * store's error). */
QUON_API int QLIBCBdbConfSyncTimeSet(BdbHandle *pDb, uint64_t timeSync);

/* Reads the configuration time stamp into a new 8-byte heap buffer stored
 * through ppTime (NULL on entry; free with QLIBCBdbFree). 0, or -1:
 * ERR_BAD_PARAMETER, ERR_KEY_NOT_FOUND, ERR_READ_FAILED for a record that is
 * not 8 bytes long, the store's error. */
QUON_API int QLIBCBdbConfSyncTimeGet(BdbHandle *pDb, void **ppTime);

/* 1 if the stored configuration time stamp differs from timeExpected, 0 if
 * equal, -1 if it cannot be read (errors as QLIBCBdbConfSyncTimeGet). */
QUON_API int QLIBCBdbIsNeedToRebuild(BdbHandle *pDb, uint64_t timeExpected);

/* Records the file's modification time (stat, following links). 0, or -1:
 * ERR_BAD_PARAMETER (logged), ERR_BUFFER_TOO_SMALL for names over 239
 * characters (checked first), ERR_STAT_FAILED, the store's error. */
QUON_API int QLIBCBdbFileSyncTimeSet(BdbHandle *pDb, const char *szFileName);

/* The modification time recorded for the name (exactly as given) into
 * *ptimeSync. 0, or -1: ERR_BAD_PARAMETER (logged), ERR_KEY_NOT_FOUND,
 * ERR_READ_FAILED for a record that is not 8 bytes long, the formatting's
 * error for a name too long, the store's error. */
QUON_API int QLIBCBdbFileSyncTimeGet(BdbHandle *pDb, const char *szFileName, int64_t *ptimeSync);

QUON_EXTERN_C_END

#endif
