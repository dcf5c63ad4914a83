/* Collects names in a list, sorts them caselessly and keeps a count per
 * name in a hash table. Both may move as they grow: the calls take the
 * address of the caller's pointer. */
#include <quoncore.h>
#include <stdio.h>

int main(void) {
  const char *names[] = {"beta", "Alpha", "gamma", "alpha"};
  SzList *list = QLIBCSzListAlloc(0);
  SzHash *seen = QLIBCSzHashAlloc(0);
  int i, rc = 0;

  if (list == NULL || seen == NULL) rc = 1;
  for (i = 0; rc == 0 && i < 4; i++)
    if (QLIBCSzListPush(&list, names[i]) < 0 || QLIBCSzHashSetValue(&seen, names[i], "1") < 0) rc = 1;
  if (rc == 0) {
    QLIBCSzListSortItems(list, SZLIST_SORT_CASELESS);
    for (i = 0; i < list->nItem; i++) printf("%s\n", QLIBCSzListGet(list, i));
    printf("gamma seen: %s\n", QLIBCSzHashGetValue(seen, "gamma") != NULL ? "yes" : "no");
  }
  QLIBCSzListFree(list);
  QLIBCSzHashFree(seen);
  return rc;
}
