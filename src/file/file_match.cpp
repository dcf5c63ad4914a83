/*
 * Compares the delimited fields of a line with a list of patterns by position; fields beyond the
 * last pattern are ignored.
 */
#include <quoncore/container.h>
#include <quoncore/file.h>
#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/raii.hpp"

QUON_UNIT("file_match");

extern "C" QUON_API int QLIBCFileMatch(const char *szLine, const SzList *pPatterns,
                                       const char *szDelim) {
  QUON_REQUIRE(szLine != nullptr && szDelim != nullptr, -1);
  // No patterns means no restriction, so here even a comment line matches.
  if (pPatterns == nullptr || pPatterns->nItem <= 0) return 1;
  if (quon::kv::is_comment(szLine)) return 0;
  // The tokenizer cuts pieces off inside the text it is given, so it works on a copy.
  quon::MallocPtr<char> copy(::strdup(szLine));
  if (!copy) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  // Field i against pattern i; an empty pattern is a wildcard.
  char *cursor = copy.get();
  int i = 0;
  for (; i < pPatterns->nItem; ++i) {
    const char *field = QLIBCStrTokIndex(&cursor, szDelim);
    if (field == nullptr) break;
    const char *pattern = pPatterns->pszItem[i];
    if (pattern[0] != '\0' && std::strcmp(pattern, field) != 0) return 0;
  }
  // Two fields against three patterns stop at i = 2 and give 0, even if the third pattern is a
  // wildcard.
  return i == pPatterns->nItem ? 1 : 0;
}
