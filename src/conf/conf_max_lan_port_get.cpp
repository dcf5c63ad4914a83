/*
 * Reads maxlanport from the factory file anew at every call, remembering nothing in between.
 */
#include <quoncore/file.h>
#include <quoncore/info.h>

#include <cstdlib>

#include "internal/error.hpp"
#include "conf/detail/info_access.hpp"

QUON_UNIT("conf_max_lan_port_get");

extern "C" QUON_API int QLIBCMaxLanPortGet(void) {
  char value[64] = {};
  if (QLIBCFileGetKeyValue(quon::kFactoryInfoFile, "maxlanport", value, sizeof value, 0) < 1) {
    QUON_LOG(LOG_ERR, "Failed to QLIBCFileGetKeyValue(%s,%s)", quon::kFactoryInfoFile,
             "maxlanport");
    return 0;
  }
  // Text without leading digits gives 0, the same answer as a failed look-up.
  return std::atoi(value);
}
