/*
 * Helper of rotor_names_test: a caller of the sealing calls whose own
 * globals carry the rotor tables' exported names.
 *
 * Built three ways:
 *   (plain)             seals and opens a fixed text, prints both;
 *   ROTOR_OWN_GLOBALS   the same, with globals of its own named buf and deck
 *                       (a 4-byte buf with a neighbour after it) that it
 *                       checks afterwards;
 *   ROTOR_READER        declares the exported tables and reads them before
 *                       and after sealing, then scribbles over its view of
 *                       them and seals again.
 * Exit 0 and the sealed text on standard output, or 1 with a complaint.
 */
#include <quoncore.h>

#include <stdio.h>
#include <string.h>

static const char kPlain[] = "caller's secret text, 42 bytes long......";

#if defined(ROTOR_OWN_GLOBALS)
char buf[4] = "abc";
int neighbour = 7;
int deck = 42;
#elif defined(ROTOR_READER)
extern unsigned char t1[256], t2[256], t3[256], deck[256];
extern char buf[13];

static int tables_sound(void) {
  int i;
  for (i = 0; i < 256; ++i)
    if (t2[t1[i]] != i || t3[t3[i]] != i || t3[i] == i || deck[i] != i) return 0;
  return strlen(buf) == 12;
}
#endif

static int seal(char *sealed, size_t n) {
  char opened[128];
  if (QLIBCCryptSzEncrypt(kPlain, sealed, n) == NULL) return fprintf(stderr, "seal failed\n"), 0;
  if (QLIBCCryptSzDecrypt(sealed, opened, sizeof opened) == NULL || strcmp(opened, kPlain) != 0)
    return fprintf(stderr, "open failed\n"), 0;
  return 1;
}

int main(void) {
  char sealed[128], again[128];
#if defined(ROTOR_READER)
  unsigned char before[256];
  if (!tables_sound()) return fprintf(stderr, "tables not readable before sealing\n"), 1;
  memcpy(before, t1, sizeof before);
#endif
  if (!seal(sealed, sizeof sealed)) return 1;
#if defined(ROTOR_OWN_GLOBALS)
  if (strcmp(buf, "abc") != 0 || neighbour != 7 || deck != 42)
    return fprintf(stderr, "own globals changed: buf=%.4s neighbour=%d deck=%d\n", buf, neighbour, deck), 1;
#elif defined(ROTOR_READER)
  if (!tables_sound() || memcmp(before, t1, sizeof before) != 0)
    return fprintf(stderr, "tables changed by sealing\n"), 1;
  /* Writing the published names is no way into the library's state. */
  memset(t1, 0, sizeof t1);
  memset(buf, 'x', sizeof buf);
  if (!seal(again, sizeof again) || strcmp(again, sealed) != 0)
    return fprintf(stderr, "sealing changed after writing the published tables\n"), 1;
#endif
  (void)again;
  printf("%s\n", sealed);
  return 0;
}
