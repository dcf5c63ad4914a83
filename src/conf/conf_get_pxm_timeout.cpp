/*
 * Reads the pxmtimeout setting as a positive integer, or returns -1 when the lookup fails.
 */
#include <quoncore/file.h>
#include <quoncore/info.h>

#include <cstdlib>

#include "conf/detail/info_access.hpp"

namespace {
constexpr int kDefaultTimeout = 15;
}

extern "C" QUON_API int QLIBCConfGetPXMTimeout(void) {
  char value[1024] = {};
  int r = QLIBCFileGetKeyValue(quon::kCurrentInfoFile, "pxmtimeout", value, sizeof value, 0);
  if (r < 0) return -1;
  if (r == 0) return kDefaultTimeout;
  // atoi turns "abc" into 0, so it yields 15, as "-5" does.
  int n = std::atoi(value);
  return n >= 1 ? n : kDefaultTimeout;
}
