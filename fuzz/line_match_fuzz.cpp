// Lines and patterns from outside for the line matcher and the field
// matcher: no read out of bounds under any flag, and the plain match agrees
// with a substring search.
#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int flags = (data[0] & 0x3) << 1 | (data[0] & 0x4 ? LINE_MATCH_CASELESS : 0);
  auto parts = quon_fuzz::split(data + 1, size - 1);
  const std::string line = parts.tail.c_str(), pattern = parts.head.c_str();
  const int m = QLIBCILineMatch(line.c_str(), pattern.c_str(), flags);
  if (flags == 0) {
    const bool comment = !line.empty() && (line[0] == '#' || line[0] == ';');
    const bool want = !comment && line.find(pattern) != std::string::npos;
    if (m != (want ? 1 : 0)) std::abort();
  }
  SzList *patterns = QLIBCSzListAlloc(512);
  if (patterns == nullptr) std::abort();
  // The pattern's own fields, as patterns, always match the line they came from.
  std::string copy = pattern;
  char *cursor = copy.data();
  while (char *field = QLIBCStrTokIndex(&cursor, " \t")) QLIBCSzListPush(&patterns, field);
  const int fm = QLIBCFileMatch(pattern.c_str(), patterns, " \t");
  const bool comment = !pattern.empty() && (pattern[0] == '#' || pattern[0] == ';');
  if (fm != (comment && patterns->nItem > 0 ? 0 : 1)) std::abort();
  QLIBCFileMatch(line.c_str(), patterns, " \t\n");
  QLIBCSzListFree(patterns);
  return 0;
}
