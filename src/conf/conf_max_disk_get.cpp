/*
 * Reads maxdisks from the factory file and keeps the number for the life of the process once a
 * read succeeds.
 */
#include <quoncore/file.h>
#include <quoncore/info.h>

#include <cstdlib>

#include "internal/error.hpp"
#include "conf/detail/info_access.hpp"
#include "conf/detail/remembered.hpp"

QUON_UNIT("conf_max_disk_get");

namespace {
quon::OnceAnswer gSlots;
}

extern "C" QUON_API int QLIBCMaxDiskGet(void) {
  return gSlots.get_if_read([]() -> std::optional<int> {
    char value[64] = {};
    if (QLIBCFileGetKeyValue(quon::kFactoryInfoFile, "maxdisks", value, sizeof value, 0) > 0)
      return std::atoi(value);
    QUON_LOG(LOG_ERR, "Failed to QLIBCFileGetKeyValue(%s,%s)", quon::kFactoryInfoFile, "maxdisks");
    // Nothing is stored here, so this call returns 0 and the next one reads the file again.
    return std::nullopt;
  });
}
