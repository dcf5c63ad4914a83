/*
 * hash_walk: reads a section of a configuration file into an SzHash, drops
 * the keys given after it, and walks the table twice: its keys in sorted
 * order through the container calls, then its slots as the header lays
 * them out.
 *
 *   hash_walk FILE SECTION [KEY...]
 *
 * Exits 0 on success, 1 when an operation fails (the library's error state
 * is printed), 2 on a usage error.
 */
#include <quoncore.h>
#include <stdio.h>

static int report(const char *what) {
  fprintf(stderr, "hash_walk: %s failed: %s (0x%04X at %s:%d)\n", what, QUONErrText(QLIBCErrGet()),
          QLIBCErrGet(), QLIBCErrorGetFile(), QLIBCErrorGetLine());
  return 1;
}

/* Sorted walk: the keys into a list, sorted, each looked up again. */
static int print_sorted(const SzHash *hash) {
  SzList *keys = QLIBCSzListAlloc(0);
  int i, n;
  if (keys == NULL) return -1;
  n = QLIBCSzHashEnumKey(hash, &keys); /* may move the list */
  if (n >= 0) {
    QLIBCSzListSortItems(keys, SZLIST_SORT_STRCMP);
    for (i = 0; i < keys->nItem; ++i)
      printf("%s=%s\n", keys->pszItem[i], QLIBCSzHashGetValue(hash, keys->pszItem[i]));
  }
  QLIBCSzListFree(keys);
  return n;
}

int main(int argc, char **argv) {
  SzHash *hash;
  int i, used = 0, deleted = 0;

  if (argc < 3) {
    fprintf(stderr, "usage: hash_walk FILE SECTION [KEY...]\n");
    return 2;
  }
  if ((hash = QLIBCSzHashAlloc(0)) == NULL) return report("QLIBCSzHashAlloc");
  /* It records ERR_NONE when it finds the section, ERR_SECTION_NOT_FOUND when
   * not. The table may move as it grows: the call updates the pointer. */
  if (QLIBCFileGetSection(argv[1], argv[2], &hash) < 0 || QLIBCErrGet() == ERR_SECTION_NOT_FOUND) {
    report("QLIBCFileGetSection");
    QLIBCSzHashFree(hash);
    return 1;
  }
  for (i = 3; i < argc; ++i)
    if (QLIBCSzHashRemoveKey(hash, argv[i]) == NULL) printf("no key %s\n", argv[i]);

  if (print_sorted(hash) < 0) {
    report("QLIBCSzHashEnumKey");
    QLIBCSzHashFree(hash);
    return 1;
  }

  /* Slot walk: a slot is occupied when it holds a key and a value; a removed
   * pair leaves a deleted slot (no key, the old value still set). */
  for (i = 0; i < hash->nSlot; ++i) {
    if (hash->pair[i].pszKey != NULL)
      ++used;
    else if (hash->pair[i].pszValue != NULL)
      ++deleted;
  }
  printf("%d pairs in %d slots (%d deleted, %d free)\n", used, hash->nSlot, deleted, hash->nSlot - used - deleted);
  /* nPair counts the occupied slots. */
  i = used == QLIBCSzHashPairNum(hash) ? 0 : 1;
  QLIBCSzHashFree(hash);
  return i;
}
