/*
 * codepage: converts text in a legacy code page on standard input to UTF-8
 * on standard output, or with -r UTF-8 back to the code page.
 *
 *   codepage [-r] [NAME]
 *
 * NAME is a code-page setting's value name as the appliance stores it
 * ("enu", "jpn", "cht", ...); without one, Windows-1252 (Western Europe).
 * The text must not hold NUL bytes. Exits 0 on success, 1 when the
 * conversion fails (the library's error state is printed), 2 on a usage
 * error.
 */
#include <quoncore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* All of standard input as one NUL-terminated string; NULL when it cannot
 * be read or memory runs out. */
static char *read_all(void) {
  size_t len = 0, cap = 4096, n;
  char *text = malloc(cap), *grown;
  while (text != NULL && (n = fread(text + len, 1, cap - len - 1, stdin)) > 0) {
    len += n;
    if (cap - len - 1 == 0) {
      grown = realloc(text, cap * 2);
      if (grown == NULL) free(text);
      text = grown;
      cap *= 2;
    }
  }
  if (text != NULL && ferror(stdin)) {
    free(text);
    return NULL;
  }
  if (text != NULL) text[len] = '\0';
  return text;
}

static int report(const char *what) {
  fprintf(stderr, "codepage: %s failed: %s (0x%04X at %s:%d)\n", what, QUONErrText(QLIBCErrGet()),
          QLIBCErrGet(), QLIBCErrorGetFile(), QLIBCErrorGetLine());
  return 1;
}

int main(int argc, char **argv) {
  int reverse = argc > 1 && strcmp(argv[1], "-r") == 0;
  const char *name = argc > 1 + reverse ? argv[1 + reverse] : NULL;
  unsigned int page = QUON_CP_WIN_WESTEURO_1252;
  char *in, *out;
  int len;

  if (argc > 2 + reverse) {
    fprintf(stderr, "usage: codepage [-r] [NAME]\n");
    return 2;
  }
  if (name != NULL) {
    int id = QLIBCCodepageValueParse(CODEPAGE_TYPE_SYSTEM, name);
    if (id < 0) {
      fprintf(stderr, "codepage: unknown code-page name %s\n", name);
      return 2;
    }
    page = (unsigned int)id;
  }
  if ((in = read_all()) == NULL) {
    fprintf(stderr, "codepage: cannot read standard input\n");
    return 1;
  }

  /* The calls copy only a whole result: ask for its length first (cbOut 0),
   * then convert into a buffer of that length and its NUL. */
  len = reverse ? QLIBCUnicodeStrUTF8ToCP(page, in, NULL, 0) : QLIBCUnicodeStrCPToUTF8(page, in, NULL, 0);
  if (len < 0) {
    free(in);
    return report(reverse ? "QLIBCUnicodeStrUTF8ToCP" : "QLIBCUnicodeStrCPToUTF8");
  }
  if ((out = malloc((size_t)len + 1)) == NULL) {
    free(in);
    fprintf(stderr, "codepage: out of memory\n");
    return 1;
  }
  len = reverse ? QLIBCUnicodeStrUTF8ToCP(page, in, out, len + 1) : QLIBCUnicodeStrCPToUTF8(page, in, out, len + 1);
  free(in);
  if (len < 0) {
    free(out);
    return report(reverse ? "QLIBCUnicodeStrUTF8ToCP" : "QLIBCUnicodeStrCPToUTF8");
  }
  fwrite(out, 1, (size_t)len, stdout);
  free(out);
  return fflush(stdout) == 0 ? 0 : 1;
}
