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

/* ---- string set ---- */

/* ---- list algebra and joining ---- */

/* ---- list packing ---- */

/* ---- doubly linked list ---- */

/* ---- multi-result record ---- */

QUON_EXTERN_C_END

#endif
