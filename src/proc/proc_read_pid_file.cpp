#include <quoncore/proc.h>

#include <climits>
#include <cstdio>

#include "internal/raii.hpp"

extern "C" QUON_API int QLIBCReadPidFile(const char *szPidFile) {
  if (szPidFile == nullptr) return -1;
  quon::UniqueFile f(std::fopen(szPidFile, "re"));
  if (!f) return -1;
  // Wide conversion: "-1" or an id beyond INT_MAX must not come back as a
  // negative number, which callers would pass to kill() as a process group.
  unsigned long pid = 0;
  if (std::fscanf(f.get(), "%lu\n", &pid) != 1) return 0;
  if (pid > static_cast<unsigned long>(INT_MAX)) return 0;
  return static_cast<int>(pid);
}
