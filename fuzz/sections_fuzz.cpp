// Sectioned files and head lines from outside: the lister, the section reader
// and the value look-ups must never read out of bounds; every listed name
// must be a head's name, and reading a listed section must succeed.
#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto parts = quon_fuzz::split(data, size);
  quon_fuzz::MemFile file(reinterpret_cast<const uint8_t *>(parts.tail.data()), parts.tail.size());
  if (!file.ok()) return 0;

  SzList *names = QLIBCSzListAlloc(512);
  SzHash *table = QLIBCSzHashAlloc(512);
  if (names == nullptr || table == nullptr) std::abort();
  const bool hasNul = parts.tail.find('\0') != std::string::npos;
  const int n = QLIBCFileEnumSection(file.path(), &names);
  for (int i = 0; n > 0 && i < names->nItem; ++i) {
    QLIBCHashRemoveAll(table);
    if (QLIBCFileGetSection(file.path(), names->pszItem[i], &table) < 0) std::abort();
    // A listed section is found (names end at a NUL byte, so not with one).
    if (!hasNul && QLIBCErrGet() != ERR_NONE) std::abort();
  }
  QLIBCFileGetSection(file.path(), parts.head.c_str(), &table);
  char value[32], section[8], key[8];
  QLIBCFileGetSectionValue(file.path(), parts.head.c_str(), "k", value, sizeof value);
  QLIBCFileGetSectionByValue(file.path(), parts.head.c_str(), section, sizeof section, key, sizeof key);

  // Every line of the text as a head; the name found must fit and match.
  size_t start = 0;
  while (start <= parts.tail.size()) {
    size_t end = parts.tail.find('\n', start);
    end = end == std::string::npos ? parts.tail.size() : end + 1;
    const std::string line = parts.tail.substr(start, end - start);
    const int len = static_cast<int>(line.size());
    char name[16];
    const int head = QLIBCIFileIsSection(line.data(), len);
    if (QLIBCFileGetSectionName(line.data(), len, name, sizeof name) == 1) {
      if (head != 1 || std::strlen(name) >= sizeof name) std::abort();
      if (std::memchr(name, '\0', std::strlen(name)) == nullptr &&
          line.find('\0') == std::string::npos && QLIBCIFileMatchSection(line.data(), len, name) != 1)
        std::abort();
    }
    QLIBCFileParseSectionName(line.c_str(), name, sizeof name);
    start = end;
    if (end == parts.tail.size()) break;
  }
  QLIBCSzHashFree(table);
  QLIBCSzListFree(names);
  return 0;
}
