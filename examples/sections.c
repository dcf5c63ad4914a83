/*
 * sections: sets one key of a sectioned configuration file without changing
 * anything else in it (comments, spacing, quotes and order stay), under a
 * lock on a companion lock file, and prints the section before and after.
 *
 *   sections FILE SECTION KEY VALUE
 *
 * SECTION "" means the keys before the first section head. Exits 0 on
 * success, 1 when an operation fails (the library's error state is printed),
 * 2 on a usage error.
 */
#include <quoncore.h>
#include <stdio.h>
#include <string.h>

static int report(const char *what) {
  fprintf(stderr, "sections: %s failed: error 0x%04X at %s:%d\n", what, QLIBCErrGet(),
          QLIBCErrorGetFile(), QLIBCErrorGetLine());
  return 1;
}

/* Prints the section's pairs in file order; 0 or -1. */
static int show(const char *label, const char *file, const char *section) {
  SzList *keys = QLIBCSzListAlloc(512);
  SzList *values = QLIBCSzListAlloc(512);
  int i, rc = -1;
  if (keys != NULL && values != NULL) {
    rc = QUONFileSectionPairs(file, section, &keys, &values);
    if (rc >= 0) {
      printf("%s [%s]:\n", label, section);
      for (i = 0; i < rc; ++i) printf("  %s = %s\n", keys->pszItem[i], values->pszItem[i]);
    } else if (QLIBCErrGet() == ERR_SECTION_NOT_FOUND || QLIBCErrGet() == ERR_OPEN_FAILED) {
      printf("%s [%s]: none\n", label, section);
      rc = 0;
    }
  }
  QLIBCSzListFree(keys);
  QLIBCSzListFree(values);
  return rc;
}

int main(int argc, char **argv) {
  char lockPath[4096], value[1024];
  int fd, rc;

  if (argc != 5) {
    fprintf(stderr, "usage: sections FILE SECTION KEY VALUE\n");
    return 2;
  }
  if (show("before", argv[1], argv[2]) < 0) return report("QUONFileSectionPairs");

  /* The file itself is replaced by each edit, so the lock lives beside it. */
  if (QLIBCStrSnprintf(lockPath, sizeof(lockPath), "%s.lock", argv[1]) < 0)
    return report("QLIBCStrSnprintf");
  if (QLIBCFileLockTimeByFile(lockPath, 1, 5, &fd) != 1) return report("QLIBCFileLockTimeByFile");
  rc = QUONFileSectionSet(argv[1], argv[2], argv[3], argv[4]);
  /* Release before reporting, so a failed write never keeps others waiting. */
  QLIBCFileUnlockByFile(fd);
  if (rc < 0) return report("QUONFileSectionSet");
  printf("%s\n", rc == 1 ? "changed the key's line" : rc == 2 ? "added the key" : "added the section");

  if (show("after", argv[1], argv[2]) < 0) return report("QUONFileSectionPairs");
  if (QUONFileSectionGet(argv[1], argv[2], argv[3], value, (int)sizeof(value)) <= 0)
    return report("QUONFileSectionGet");
  return strcmp(value, argv[4]) == 0 ? 0 : 1;
}
