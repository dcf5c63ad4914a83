/*
 * Answers 1 when the named factory switch is yes in any letter case, else 0.
 */
#include <quoncore/info.h>

#include "conf/detail/info_access.hpp"

extern "C" QUON_API int QLIBCSupportGet(const char *szKey) {
  if (szKey == nullptr) return 0;
  return quon::switch_is_yes(quon::kFactoryInfoFile, szKey);
}
