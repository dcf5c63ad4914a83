#include <quoncore/str.h>

#include <cstring>

extern "C" QUON_API char *QLIBCStrTokIndex(char **ppszCursor, const char *szDelim) {
  if (ppszCursor == nullptr || *ppszCursor == nullptr || szDelim == nullptr) return nullptr;
  // strsep semantics, skipping empty fields: runs of delimiters yield nothing.
  while (*ppszCursor != nullptr) {
    char *field = ::strsep(ppszCursor, szDelim);
    if (field != nullptr && *field != '\0') return field;
  }
  return nullptr;
}
