// Key/value files and lines from outside: look-up, check, line search and the
// line key match must never read out of bounds, and a found value must be a
// terminated string of the reported length.
#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int flags = data[0] & 0x1;  // LINE_MATCH_ALL or not
  const int cb = 1 + data[0] % 64;  // small buffers reach the too-small path
  auto parts = quon_fuzz::split(data + 1, size - 1);
  quon_fuzz::MemFile file(reinterpret_cast<const uint8_t *>(parts.tail.data()), parts.tail.size());
  if (!file.ok()) return 0;

  char out[64];
  int rc = QLIBCFileGetKeyValue(file.path(), parts.head.c_str(), out, cb, flags);
  if (rc > 0 && rc <= cb && std::strlen(out) != static_cast<size_t>(rc - 1)) std::abort();
  int len = QLIBCFileGetKeyValue(file.path(), parts.head.c_str(), nullptr, 0, flags);
  if (rc > 0 && len != rc) std::abort();

  QLIBCFileCheckKeyValue(file.path(), parts.head.c_str(), "yes", 2);
  QLIBCFileMatchLineNo(file.path(), parts.head.c_str());

  // Every line of the text against the key, on a writable copy.
  size_t start = 0;
  while (start <= parts.tail.size()) {
    size_t end = parts.tail.find('\n', start);
    if (end == std::string::npos) end = parts.tail.size();
    std::string line = parts.tail.substr(start, end - start);
    QLIBCILineKeyMatch(line.data(), parts.head.c_str());
    start = end + 1;
  }
  return 0;
}
