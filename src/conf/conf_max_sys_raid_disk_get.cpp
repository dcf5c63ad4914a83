#include <quoncore/file.h>
#include <quoncore/info.h>

#include <cstdlib>

#include "conf/detail/info_access.hpp"

extern "C" QUON_API int QLIBCMaxSysRaidDiskGet(void) {
  char value[64] = {};
  // Models that do not say carry the system RAID on every slot.
  if (QLIBCFileGetKeyValue(quon::kFactoryInfoFile, "max_sys_raid_disks", value, sizeof value, 0) <
      1)
    return QLIBCMaxDiskGet();
  return std::atoi(value);
}
