/*
 * Replaces the first occurrence of szNeedle, in szText itself or, when szOut is given, in a copy
 * there. Returns 1 after a replacement, -1 on error, and 0 without a match, when szOut stays
 * unwritten.
 */
#include <quoncore/str.h>

#include <cstdint>
#include <cstring>

#include "internal/error.hpp"

QUON_UNIT("string_replace");

extern "C" QUON_API int QLIBCStrReplace(char *szText, const char *szNeedle, const char *szWith,
                                        char *szOut, int cbOut) {
  QUON_REQUIRE(szText != nullptr && szNeedle != nullptr && szWith != nullptr, -1);

  const size_t textLen = std::strlen(szText);
  const size_t needleLen = std::strlen(szNeedle);
  const size_t withLen = std::strlen(szWith);
  // Checked before the search, in 64 bits so no length can wrap it.
  const int64_t resultSize = static_cast<int64_t>(textLen) + 1 + static_cast<int64_t>(withLen) -
                             static_cast<int64_t>(needleLen);
  // This holds in place too, where cbOut must be the size of szText's buffer, and it can refuse
  // even when nothing matches.
  if (resultSize > cbOut) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }

  char *hit = std::strstr(szText, szNeedle);
  if (hit == nullptr) return 0;
  const size_t before = static_cast<size_t>(hit - szText);
  const char *rest = hit + needleLen;
  const size_t restLen = textLen - before - needleLen;

  if (szOut != nullptr) {
    // memmove throughout: the caller may pass an output that overlaps the text.
    std::memmove(szOut + before + withLen, rest, restLen + 1);
    std::memmove(szOut, szText, before);
    std::memcpy(szOut + before, szWith, withLen);
  } else {
    // The tail moves first, since a longer replacement would overwrite it: turning "-" into "++"
    // in "a-b" shifts "b" from index 2 to 3.
    std::memmove(hit + withLen, rest, restLen + 1);
    std::memcpy(hit, szWith, withLen);
  }
  return 1;
}
