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
#elif defined(__GNUC__) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 201112L)
/* C99 callers: the compilers have the C11 keyword as an extension. */
#define QUON_LAYOUT_ASSERT(cond, msg) __extension__ _Static_assert(cond, msg)
#else
#define QUON_LAYOUT_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* clang takes no __extension__ on a flexible array member in C++. */
#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wc99-extensions"
#pragma clang diagnostic ignored "-Wflexible-array-extensions"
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
  QUON_FLEXIBLE char *pszItem[]; /* nItem text pointers */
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
  QUON_FLEXIBLE SzHashPair pair[]; /* nSlot slots; the pool follows the last one */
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

/* One slot of a set: empty (NULL, 0), occupied (the key, 1) or deleted
 * (NULL, 1). */
typedef struct SzHashSetSlot {
  char *pszKey;
  int fUsed;
} SzHashSetSlot;

/* A set of texts in one block laid out like SzHash: this header, nSlot
 * slots, then a pool of nPoolSize bytes holding the keys. */
typedef struct SzHashSet {
  int nPoolSize;         /* bytes of the pool */
  int nPoolFree;         /* pool bytes not yet handed out */
  int nSlot;             /* number of slots */
  int nKey;              /* keys in the set */
  char *pPoolNext;       /* next free pool byte */
  QUON_FLEXIBLE SzHashSetSlot slot[];  /* nSlot slots; the pool follows the last one */
} SzHashSet;

QUON_LAYOUT_ASSERT(sizeof(SzHashSetSlot) == 16 && offsetof(SzHashSetSlot, fUsed) == 8,
                   "SzHashSet slot layout");
QUON_LAYOUT_ASSERT(offsetof(SzHashSet, nPoolSize) == 0 && offsetof(SzHashSet, nPoolFree) == 4 &&
                       offsetof(SzHashSet, nSlot) == 8 && offsetof(SzHashSet, nKey) == 12 &&
                       offsetof(SzHashSet, pPoolNext) == 16 && offsetof(SzHashSet, slot) == 24 &&
                       sizeof(SzHashSet) == 24,
                   "SzHashSet header layout");

/* A new empty set of 31 slots and a pool of max(cbPool, 512) bytes; NULL
 * (ERR_OUT_OF_MEMORY). Release with QLIBCSzHashSetFree. */
QUON_API SzHashSet *QLIBCSzHashSetAlloc(int cbPool);

/* A zero-filled empty set of exactly nSlot slots (at least 5 for a usable
 * set) and cbPool pool bytes; NULL (ERR_OUT_OF_MEMORY, ERR_BAD_PARAMETER for
 * negative sizes). */
QUON_API SzHashSet *QLIBCSzHashSetAllocator(int nSlot, int cbPool);

/* Releases a set; NULL is ignored. */
QUON_API void QLIBCSzHashSetFree(SzHashSet *pSet);

/* Adds the key (a key already there is kept); may move the set, *ppSet is
 * updated. 0 when the key is in the set afterwards, or -1:
 * ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY (the set unchanged and still *ppSet). */
QUON_API int QLIBCSzHashSetAdd(SzHashSet **ppSet, const char *szKey);

/* 1 if the key is in the set, 0 if not or an argument is NULL. */
QUON_API int QLIBCSzHashSetContains(const SzHashSet *pSet, const char *szKey);

/* Removes the key, leaving a deleted slot; 0 whether or not it was there,
 * -1 (ERR_BAD_PARAMETER) for NULL arguments. */
QUON_API int QLIBCSzHashSetRemove(SzHashSet *pSet, const char *szKey);

/* Empties the set completely (no deleted slots remain); NULL is ignored. */
QUON_API void QLIBCSzHashSetRemoveAll(SzHashSet *pSet);

/* nKey; -1 with ERR_BAD_PARAMETER for NULL. */
QUON_API int QLIBCSzHashSetItemNum(const SzHashSet *pSet);

/* Pushes every key, in slot order, onto *ppList. 0, or -1
 * (ERR_BAD_PARAMETER; a failed push, its error stands). */
QUON_API int QLIBCSzHashSetToList(const SzHashSet *pSet, SzList **ppList);

/* Slot of the key if present, else where it would be stored; -1 if none or
 * for NULL arguments. */
QUON_API int QLIBCSzHashSetLookDict(const SzHashSet *pSet, const char *szKey);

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

/* Intersection of A and B, same flags and failures; A never moves. Against
 * an unsorted B only byte equality counts, so A's mode is not checked
 * there. */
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

struct BdbHandle; /* quoncore/store.h */

/* A new heap block holding the list packed for storing: its nSize bytes with
 * every pointer turned into its distance from the block's start. cbSize
 * must be the list's nSize. NULL (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY). */
QUON_API void *QLIBCListDBPack(const SzList *pList, int cbSize);

/* A new list (freed with QLIBCSzListFree) from a packed list of cbPacked
 * bytes. NULL: ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_BAD_FORMAT when the
 * record is no whole packed list (length, accounting or a distance outside
 * the block). */
QUON_API SzList *QLIBCListDBUnpack(const void *pPacked, int cbPacked);

/* Writes the packed list into the store under the key's upper-case form
 * with its NUL, preceded by "#" when fPrefix is non-zero (a hidden record,
 * replacing any earlier one). 0, or -1 (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY,
 * the upper-casing's or the store's error). ListDBSet: with the prefix. */
QUON_API int QLIBCListDBSet1(struct BdbHandle *pDb, const char *szKey, const SzList *pList,
                             int fPrefix);
QUON_API int QLIBCListDBSet(struct BdbHandle *pDb, const char *szKey, const SzList *pList);

/* A new list read from the record under the key built as for writing, so
 * the key's case does not matter. NULL: ERR_KEY_NOT_FOUND when absent,
 * ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_BAD_FORMAT, the store's error.
 * ListDBGet: with the prefix. */
QUON_API SzList *QLIBCListDBGet1(struct BdbHandle *pDb, const char *szKey, int fPrefix);
QUON_API SzList *QLIBCListDBGet(struct BdbHandle *pDb, const char *szKey);

/* ---- doubly linked list ---- */

/* Optional per-list functions: copy the caller's data on insertion (NULL
 * means failure) and release stored data. */
typedef void *(*DListCopyFn)(void *pData);
typedef void (*DListFreeFn)(void *pData);
/* Visitor of QLIBCDListForEach: non-zero stops the walk. */
typedef int (*DListVisitFn)(void *pData, void *pArg);

typedef struct DListNode {
  void *pData;             /* the caller's pointer or the list's copy */
  struct DListNode *pNext; /* toward the tail, NULL at the tail */
  struct DListNode *pPrev; /* toward the head, NULL at the head */
} DListNode;

/* A doubly linked list of data pointers; it owns its nodes, and the data
 * too when pfnFree is set. */
typedef struct DList {
  DListNode *pHead;
  DListNode *pTail;
  int nCount;
  DListCopyFn pfnCopy;
  DListFreeFn pfnFree;
} DList;

QUON_LAYOUT_ASSERT(sizeof(DListNode) == 24 && offsetof(DListNode, pNext) == 8 &&
                       offsetof(DListNode, pPrev) == 16,
                   "DListNode layout");
QUON_LAYOUT_ASSERT(sizeof(DList) == 40 && offsetof(DList, pTail) == 8 &&
                       offsetof(DList, nCount) == 16 && offsetof(DList, pfnCopy) == 24 &&
                       offsetof(DList, pfnFree) == 32,
                   "DList layout");

/* A new empty list; NULL: ERR_BAD_PARAMETER (a copy function without a free
 * function), ERR_BUFFER_TOO_SMALL (memory exhausted). */
QUON_API DList *QLIBCDListAlloc(DListCopyFn pfnCopy, DListFreeFn pfnFree);

/* Releases every node (and its data through pfnFree), then the list. 0, or
 * -1 (ERR_BAD_PARAMETER) for NULL. */
QUON_API int QLIBCDListFree(DList *pList);

/* Adds pData (through pfnCopy when set) at the tail. The caller's data stays
 * the caller's. 0, or -1: ERR_BAD_PARAMETER (NULL, a damaged list),
 * ERR_BUFFER_TOO_SMALL; a failed copy records nothing. */
QUON_API int QLIBCDListAppend(DList *pList, void *pData);

/* Adds pData at the head; results as QLIBCDListAppend. With pfnCopy set,
 * the copy is stored and the caller's data released through pfnFree at once:
 * the caller must not use it afterwards. */
QUON_API int QLIBCDListPrepend(DList *pList, void *pData);

/* Unlinks and frees a node of the list and hands its data out through
 * ppData without releasing it. 0, or -1 (ERR_BAD_PARAMETER). */
QUON_API int QLIBCDListRemoveLink(DList *pList, DListNode *pNode, void **ppData);

/* Unlinks and frees a node of the list, releasing its data through pfnFree
 * when set. 0, or -1 (ERR_BAD_PARAMETER). */
QUON_API int QLIBCDListDelete(DList *pList, DListNode *pNode);

/* Calls pfnVisit(data, pArg) from head to tail until one returns non-zero;
 * returns that value, or 0 (also for a NULL list or visitor). The visitor
 * must not unlink the node it is given. */
QUON_API int QLIBCDListForEach(DList *pList, DListVisitFn pfnVisit, void *pArg);

/* Accessors; NULL for a NULL argument. */
QUON_API DListNode *QLIBCDListFirstNodeGet(const DList *pList);
QUON_API DListNode *QLIBCDListNextNodeGet(const DListNode *pNode);
QUON_API DListNode *QLIBCDListPrevNodeGet(const DListNode *pNode);
QUON_API void *QLIBCDListNodeDataGet(const DListNode *pNode);

/* A zero-filled node, NULL (ERR_BUFFER_TOO_SMALL); released by
 * QLIBCDListNodeFree (the node only, not its data). */
QUON_API DListNode *QLIBCDListNodeAlloc(void);
QUON_API void QLIBCDListNodeFree(DListNode *pNode);

/* ---- multi-result record ---- */

/* Outcome of an operation with several core items (one error value each,
 * 0 for success) and a plugin part (one flag), in one heap block. */
typedef struct MResult {
  uint64_t nItems;     /* core items */
  uint64_t cbAlloc;    /* bytes allocated for the record */
  int32_t fPluginErr;  /* 1 when a plugin error was set */
  QUON_FLEXIBLE int32_t aCoreErr[];  /* nItems error values */
} MResult;

QUON_LAYOUT_ASSERT(offsetof(MResult, cbAlloc) == 8 && offsetof(MResult, fPluginErr) == 16 &&
                       offsetof(MResult, aCoreErr) == 20 && sizeof(MResult) == 24,
                   "MResult layout");

/* A new record with room for 16 items (cbAlloc 88); NULL (ERR_OUT_OF_MEMORY). */
QUON_API MResult *QLIBCMResultAlloc(void);

/* Releases a record; NULL is ignored. */
QUON_API void QLIBCMResultFree(MResult *pMResult);

/* Sets the record up for nItems items, each nInit, and clears the plugin
 * flag, growing it when cbAlloc < 4 x nItems + 24. Returns the record to use
 * from now on, or NULL: ERR_BAD_PARAMETER (logged), ERR_OUT_OF_MEMORY (the
 * old record has been released). */
QUON_API MResult *QLIBCMResultInit(MResult *pMResult, uint64_t nItems, int32_t nInit);

/* Resizes the record to cbSize rounded down to a multiple of 8, plus 8 (never
 * below what its items need). The record to use, or NULL: ERR_BAD_PARAMETER
 * (logged), ERR_OUT_OF_MEMORY (the old record has been released). */
QUON_API MResult *QLIBCMResultExpand(MResult *pMResult, uint64_t cbSize);

/* Sets item idx's error value. 0, or -1 (ERR_BAD_PARAMETER, logged: NULL,
 * idx not below nItems). */
QUON_API int QLIBCMResultSetCoreError(MResult *pMResult, uint64_t idx, int32_t nErr);

/* Sets the plugin flag. 0, or -1 (ERR_BAD_PARAMETER, logged). */
QUON_API int QLIBCMResultSetPluginError(MResult *pMResult);

/* Stores item idx's error value in *pRet. 0, or -1 (ERR_BAD_PARAMETER,
 * logged). */
QUON_API int QLIBCMResultGetCoreErrorByIndex(const MResult *pMResult, uint64_t idx, int32_t *pRet);

/* The item array; NULL for a record without items, or (ERR_BAD_PARAMETER,
 * logged) for NULL. */
QUON_API int32_t *QLIBCMResultCoreErrorsGet(MResult *pMResult);

/* 1 if the record has items and all are 0, else 0 (also, logged, for NULL). */
QUON_API int QLIBCMResultCoreSuccess(const MResult *pMResult);

/* 1 unless the plugin flag is set; 0 when it is, or (logged) for NULL. */
QUON_API int QLIBCMResultPluginSuccess(const MResult *pMResult);

#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic pop
#endif

QUON_EXTERN_C_END

#endif
