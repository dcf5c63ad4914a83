/*
 * Containers: string list, hash table, set, algebra, packing, linked list, multi-result.
 */
#ifndef QUONCORE_CONTAINER_H
#define QUONCORE_CONTAINER_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* The one-block layouts below are read directly by callers and stored in
 * serialised or packed form; their sizes and offsets are fixed. */
#ifdef __cplusplus
#define QUON_LAYOUT_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QUON_LAYOUT_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- string list ---- */

/* Sort modes of an SzList (fMode). */
#define SZLIST_SORT_STRCMP   1
#define SZLIST_SORT_CASELESS 16

/* An ordered list of strings in one block of nSize bytes: this header, the
 * slot array pszItem growing upward, and the texts growing downward from the
 * block's end to EndofFree. pszEmpty is the block's last byte (always 0); a
 * slot holding it is an empty slot. Walk a list through nItem and pszItem. */
typedef struct SzList {
  int nSize;       /* bytes in the whole block, at least 512 */
  int nItem;       /* slots in use */
  int nFree;       /* bytes between the slot array's end and EndofFree */
  int fMode;       /* 0, SZLIST_SORT_STRCMP or SZLIST_SORT_CASELESS */
  char *EndofFree; /* lowest byte of the text pool */
  char *pszEmpty;  /* the block's last byte; marks empty slots */
  char *pszItem[]; /* nItem text pointers */
} SzList;

QUON_LAYOUT_ASSERT(offsetof(SzList, nSize) == 0 && offsetof(SzList, nItem) == 4 &&
                       offsetof(SzList, nFree) == 8 && offsetof(SzList, fMode) == 12 &&
                       offsetof(SzList, EndofFree) == 16 && offsetof(SzList, pszEmpty) == 24 &&
                       offsetof(SzList, pszItem) == 32 && sizeof(SzList) == 32,
                   "SzList header layout");

/* A new empty unsorted list of max(cbSize, 512) bytes; NULL
 * (ERR_OUT_OF_MEMORY). Release with QLIBCSzListFree. */
QUON_API SzList *QLIBCSzListAlloc(int cbSize);

/* Releases a list; NULL is ignored. */
QUON_API void QLIBCSzListFree(SzList *pList);

/* Text of slot idx (the empty string for an empty slot), pointing into the
 * list; NULL (ERR_BAD_PARAMETER: NULL list, idx outside 0..nItem-1). */
QUON_API const char *QLIBCSzListGet(const SzList *pList, int idx);

/* Copies szText in as item idx (unsorted; slots skipped beyond the end become
 * empty slots) or at its sorted place (sorted lists ignore idx). May move the
 * list: *ppList is updated after every growth. The index stored at, or -1
 * (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY). */
QUON_API int QLIBCSzListInsert(SzList **ppList, int idx, const char *szText);

/* Insertion at index nItem / index 0; same results. */
QUON_API int QLIBCSzListPush(SzList **ppList, const char *szText);
QUON_API int QLIBCSzListUnshift(SzList **ppList, const char *szText);

/* Replaces the text of item idx (in place when not longer). A sorted list is
 * re-sorted. The item's index afterwards, or -1 (ERR_BAD_PARAMETER,
 * ERR_OUT_OF_MEMORY: item unchanged). */
QUON_API int QLIBCSzListSet(SzList **ppList, int idx, const char *szText);

/* Takes slot idx out; returns its text, which stays readable until the list
 * next grows or is refilled. NULL (ERR_BAD_PARAMETER: NULL or empty list,
 * idx out of range). Shift removes index 0, Pop index nItem-1. */
QUON_API const char *QLIBCSzListRemove(SzList *pList, int idx);
QUON_API const char *QLIBCSzListShift(SzList *pList);
QUON_API const char *QLIBCSzListPop(SzList *pList);

/* Empties the list, keeping nSize and fMode; NULL is ignored. */
QUON_API void QLIBCSzListRemoveAll(SzList *pList);

/* Drops the empty slots, keeping the order of the rest; NULL is ignored. */
QUON_API void QLIBCSzListClean(SzList *pList);

/* Index of an item equal to szText by strcmp (bisection in mode 1, a scan
 * skipping empty slots otherwise); -1 if none, or -1 with ERR_BAD_PARAMETER
 * for NULL arguments or a list in mode 16. */
QUON_API int QLIBCSzListFind(const SzList *pList, const char *szText);

/* Index of an item equal to szText by the caseless comparison (bisection in
 * mode 16, a scan skipping empty slots otherwise); -1 if none, or -1 with
 * ERR_BAD_PARAMETER for NULL arguments or a list in mode 1. */
QUON_API int QLIBCSzListCaseFind(const SzList *pList, const char *szText);

/* Bisection over slots low..high: the index of an equal item, or the one's
 * complement of the insertion point. fCaseless selects the caseless
 * comparison; its failure ends the search with ~low. */
QUON_API int QLIBCSzListFindIndex(const SzList *pList, int high, int low, const char *szText,
                                  int fCaseless);

/* Sorts an unsorted list in the order of mode (bit 1: byte order, else bit
 * 16: caseless), dropping empty slots, and records mode. A list already
 * sorted only gets the new label. NULL is ignored. */
QUON_API void QLIBCSzListSortItems(SzList *pList, int mode);

/* fMode, or -1 (ERR_BAD_PARAMETER) for NULL. */
QUON_API int QLIBCSzListSorted(const SzList *pList);

/* A new block of twice the size holding the same items (dead texts dropped),
 * the old block freed; NULL (ERR_OUT_OF_MEMORY), the old list untouched. */
QUON_API SzList *QLIBCISzListExpand(SzList *pList);

/* qsort comparator over two slot pointers: strcmp of the texts. */
QUON_API int QLIBCSzListStrcmp(const void *a, const void *b);

/* qsort comparator over two slot pointers: the caseless UTF-8 comparison of
 * the texts (-2 when it fails, which sorts as "less"). */
QUON_API int QLIBCSzListUTF8StrCasecmp(const void *a, const void *b);

/* Prints the list to standard output; the character count of the last line. */
QUON_API int QLIBCISzListDump(const SzList *pList);

/* ---- string hash table ---- */

/* One slot: empty (both NULL), occupied (both set) or deleted (key NULL, the
 * old value still set). */
typedef struct SzHashPair {
  char *pszKey;
  char *pszValue;
} SzHashPair;

/* A string-to-string table in one block: this header, nSlot slots, then a
 * pool of nPoolSize bytes holding every key with its value. Open addressing
 * with linear probing; at least a quarter of the slots are always free. */
typedef struct SzHash {
  int nPoolSize;     /* bytes of the pool */
  int nPoolFree;     /* pool bytes not yet handed out */
  int nSlot;         /* number of slots */
  int nPair;         /* occupied slots */
  char *pPoolNext;   /* next free pool byte */
  SzHashPair pair[]; /* nSlot slots; the pool follows the last one */
} SzHash;

QUON_LAYOUT_ASSERT(sizeof(SzHashPair) == 16 && offsetof(SzHashPair, pszValue) == 8,
                   "SzHash slot layout");
QUON_LAYOUT_ASSERT(offsetof(SzHash, nPoolSize) == 0 && offsetof(SzHash, nPoolFree) == 4 &&
                       offsetof(SzHash, nSlot) == 8 && offsetof(SzHash, nPair) == 12 &&
                       offsetof(SzHash, pPoolNext) == 16 && offsetof(SzHash, pair) == 24 &&
                       sizeof(SzHash) == 24,
                   "SzHash header layout");

/* A new empty table of 31 slots and a pool of max(cbPool, 512) bytes; NULL
 * (ERR_OUT_OF_MEMORY). Release with QLIBCSzHashFree. */
QUON_API SzHash *QLIBCSzHashAlloc(int cbPool);

/* Releases a table (also one in serialised form); NULL is ignored. */
QUON_API void QLIBCSzHashFree(SzHash *pHash);

/* Adds the pair or replaces the key's value; may move the table (*ppHash is
 * updated). The key's slot index, or -1: NULL arguments (nothing recorded),
 * ERR_OUT_OF_MEMORY from growth (the table is unchanged and still *ppHash). */
QUON_API int QLIBCSzHashSetValue(SzHash **ppHash, const char *szKey, const char *szValue);

/* The key's value (pointing into the table), or NULL if absent or an argument
 * is NULL. Nothing recorded. */
QUON_API const char *QLIBCSzHashGetValue(const SzHash *pHash, const char *szKey);

/* Removes the pair, leaving a deleted slot; returns the value text, still in
 * the pool. NULL if absent or an argument is NULL. */
QUON_API const char *QLIBCSzHashRemoveKey(SzHash *pHash, const char *szKey);

/* Removes every pair, keeping slot count and pool size; NULL is ignored. */
QUON_API void QLIBCHashRemoveAll(SzHash *pHash);

/* nPair; -1 with ERR_BAD_PARAMETER for NULL. */
QUON_API int QLIBCSzHashPairNum(const SzHash *pHash);

/* nPair; -1 for NULL, nothing recorded. */
QUON_API int QLIBCSzHashGetLength(const SzHash *pHash);

/* Pushes every key, in slot order, onto *ppList (NULL ppList: only counts).
 * The number of keys, or -1 (NULL table; a failed push, its error stands). */
QUON_API int QLIBCSzHashEnumKey(const SzHash *pHash, SzList **ppList);

/* Turns every pointer of the block into its distance from the block start,
 * in place: the block can then be written out or copied anywhere. 0, or -1
 * (logged) for NULL. */
QUON_API int QLIBCSzHashSerialize(SzHash *pHash);

/* Turns the distances of a serialised block back into pointers for its
 * current address, in place. 0, or -1: NULL (logged), ERR_BAD_FORMAT when a
 * distance or count does not describe a table of this block's size (the
 * block is then left unchanged). */
QUON_API int QLIBCSzHashDeserialize(SzHash *pHash);

/* Home slot of a key: the sum of its bytes read as little-endian 32-bit
 * groups, modulo nSlot. -1 for a NULL key or nSlot <= 0. */
QUON_API int QLIBCRadixHashCode(const char *szKey, int nSlot);

/* Internal steps of the table, exported for the library's own use. They do
 * not check for NULL. */

/* A zero-filled table of exactly nSlot slots and cbPool pool bytes; NULL
 * (ERR_OUT_OF_MEMORY; ERR_BAD_PARAMETER for negative sizes). */
QUON_API SzHash *QLIBCIHashAllocator(int nSlot, int cbPool);
/* Slot of the key, -1 if absent. */
QUON_API int QLIBCGetLookDict(const SzHash *pHash, const char *szKey);
/* Slot of the key if present, else where it would be stored; -1 if none. */
QUON_API int QLIBCSetLookDict(const SzHash *pHash, const char *szKey);
/* The table if it has room for cbNeed more pool bytes and one more pair,
 * else a grown copy (old block freed); NULL if growth failed (old intact). */
QUON_API SzHash *QLIBCICheckSpace(SzHash *pHash, int cbNeed);
/* A new table of those sizes holding all pairs, old block freed; NULL on
 * failure (old intact). */
QUON_API SzHash *QLIBCQLIBIReSizeHash(SzHash *pHash, int nSlot, int cbPool);
/* Copies every pair of pSrc into pDst; 0, or -1 (ERR_BUFFER_TOO_SMALL) when
 * pDst runs out of slots or pool. */
QUON_API int QLIBCCopyHash(const SzHash *pSrc, SzHash *pDst);
/* Stores a new pair in slot idx; 0, or -1 (ERR_BUFFER_TOO_SMALL) without
 * room or for an index outside the slots. */
QUON_API int QLIBCInsertPair(SzHash *pHash, const char *szKey, const char *szValue, int idx);
/* Checks room (growing), re-finds *pIdx if the table moved, stores the pair.
 * The possibly new table, NULL on failure. */
QUON_API SzHash *QLIBCInsertNewPair(SzHash *pHash, const char *szKey, const char *szValue,
                                    int *pIdx);
/* Replaces the value of the key in slot *pIdx, growing and re-finding *pIdx
 * if needed. The possibly new table, NULL on failure. */
QUON_API SzHash *QLIBCQLIBIUpdateValue(SzHash *pHash, const char *szKey, const char *szValue,
                                       int *pIdx);

/* ---- string set ---- */

/* ---- list algebra and joining ---- */

/* Flag of the set operations: leave both lists alone and return a new list
 * (the caller frees it). Flags 0 change the first list in place. */
#define SZLIST_RESULT_NEW 0x1000

/* Union of A and B. In place (flags 0) A's empty slots are dropped, B's
 * missing items added and *ppA updated whenever A moves; with
 * SZLIST_RESULT_NEW a new list. Sorted lists (fMode 1 or 16, both the same
 * when both are sorted) are merged or bisected in their mode. The result, or
 * NULL: ERR_BAD_PARAMETER (NULL, other flags, different or unusable modes),
 * ERR_OUT_OF_MEMORY; in place A keeps what was done before the failure. */
QUON_API SzList *QLIBCSzListOr(SzList **ppA, const SzList *pB, int flags);

/* Intersection of A and B, same flags and failures; A never moves. */
QUON_API SzList *QLIBCSzListAnd(SzList *pA, const SzList *pB, int flags);

/* Difference A minus B, same flags and failures; A never moves. */
QUON_API SzList *QLIBCSzListSub(SzList *pA, const SzList *pB, int flags);

/* Joins the items with szSep into szBuf of cbBuf bytes (zero-filled first);
 * an empty slot joins as an empty text. The joined length, or -1:
 * ERR_BAD_PARAMETER (NULL, cbBuf < 1), ERR_DUMP_OVERFLOW when it does not fit
 * (szBuf then holds the items before the one that did not fit). */
QUON_API int QLIBCSzListDump2Str(const SzList *pList, const char *szSep, char *szBuf, int cbBuf);

/* Joins the items with szSep into the heap buffer *ppszBuf of *pcbBuf
 * bytes, growing it (reallocf) to the need when smaller. Returns the need
 * (joined length + separator length + 1), 0 for an empty list (buffer
 * untouched), or -1: ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY (a failed growth
 * has released the buffer: *ppszBuf NULL, *pcbBuf 0). */
QUON_API int QLIBCSzListJoin(const SzList *pList, const char *szSep, char **ppszBuf, int *pcbBuf);

/* ---- list packing ---- */

/* ---- doubly linked list ---- */

/* ---- multi-result record ---- */

QUON_EXTERN_C_END

#endif
