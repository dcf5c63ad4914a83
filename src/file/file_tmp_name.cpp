/*
 * Builds a name from a prefix, the process id and a counter, creating no file.
 */
#include <quoncore/file.h>
#include <quoncore/str.h>

#include <atomic>
#include <cstring>
#include <unistd.h>

#include "internal/error.hpp"

QUON_UNIT("file_tmp_name");

namespace {
// Process-wide, from 0 at load; one number per call.
std::atomic<int> g_tmpNameCounter{0};
}  // namespace

extern "C" QUON_API int QLIBCFileITmpName(const char *szPrefix, char *szOut, int cbOut) {
  QUON_REQUIRE(szOut != nullptr && cbOut >= 0 && szPrefix != nullptr, -1);
  // Relaxed order suffices: only the number's uniqueness matters.
  const int n = g_tmpNameCounter.fetch_add(1, std::memory_order_relaxed);
  std::memset(szOut, 0, static_cast<size_t>(cbOut));
  char suffix[128];
  if (QLIBCStrSnprintf(suffix, sizeof suffix, "%d-%d", static_cast<int>(::getpid()), n) < 0)
    return -1;
  // The NUL counts too: "/tmp/a" with pid 12 and number 3 needs 6 + 4 + 1 = 11 bytes; a smaller
  // buffer stays zeroed.
  QUON_REQUIRE(std::strlen(szPrefix) + std::strlen(suffix) + 1 <= static_cast<size_t>(cbOut), -1);
  if (QLIBCStrSnprintf(szOut, static_cast<size_t>(cbOut), "%s%s", szPrefix, suffix) < 0) return -1;
  return 0;
}
