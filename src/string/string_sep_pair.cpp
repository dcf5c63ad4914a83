/*
 * Splits "key = value" at the first '=' and pushes the trimmed key, then the trimmed value, onto
 * an existing list.
 */
#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("string_sep_pair");

extern "C" QUON_API int QLIBCStrSepPair(const char *szStr, SzList **ppList) {
  QUON_REQUIRE(szStr != nullptr && ppList != nullptr && *ppList != nullptr, -1);
  quon::MallocPtr<char> copy(strdup(szStr));
  if (!copy) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  char *key = copy.get();
  // Further '=' bytes belong to the value.
  char *eq = std::strchr(key, '=');
  if (eq != nullptr) *eq = '\0';
  // The key ends at the cut, so trimming it in place cannot touch the value behind it.
  QLIBCStrTrimSpace(key, nullptr);
  // Both checks precede the first push, so a refused pair adds nothing.
  QUON_REQUIRE(*key != '\0', -1);
  QUON_REQUIRE(eq != nullptr, -1);
  if (QLIBCSzListPush(ppList, key) < 0) return -1;
  char *value = eq + 1;
  QLIBCStrTrimSpace(value, nullptr);
  return QLIBCSzListPush(ppList, value) < 0 ? -1 : 0;
}
