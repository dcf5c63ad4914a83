// The capability and edition predicates and the model limits of
// <quoncore/info.h> by name, for the programs that list them all (quonctl
// caps and the Python module's capabilities() and limits()). Names are the
// function names without their prefix.
#pragma once

#include <quoncore.h>

namespace quon_caps {

// Pairs printable names with library calls that take nothing and return an int, so that a program
// can go through a whole table in one loop, using the name and calling fn for each entry. Building
// the tables calls nothing: an answer is fetched when the walker calls through fn. The arrays are
// inline constexpr, so the sources that include them share one copy, and they end without a
// sentinel entry, so a walk must take its bound from the array itself.
struct Entry {
  const char *name;
  int (*fn)(void);
};

// A walk meets the entries in the order written here, so moving a line reorders any listing that
// follows the table.
inline constexpr Entry kFlags[] = {
    {"SupportRAID", QLIBCSupportRAID},
    {"SupportUart2", QLIBCSupportUart2},
    {"IsPodBox", QLIBCIsPodBox},
    {"SupportSAS", QLIBCSupportSAS},
    {"SupportRAIDGroup", QLIBCSupportRAIDGroup},
    {"SupportDualhead", QLIBCSupportDualhead},
    {"SupportESata", QLIBCSupportESata},
    {"IsVPXM", QLIBCIsVPXM},
    {"IsKPXM", QLIBCIsKPXM},
    {"IsGuestVPXM", QLIBCIsGuestVPXM},
    {"IsNorvPXM", QLIBCIsNorvPXM},
    {"SupportSysRaidCustomization", QLIBCSupportSysRaidCustomization},
    {"IsSystemDRRunning", QLIBCIsSystemDRRunning},
    {"SupportBuzzer", QLIBCSupportBuzzer},
    {"SupportLEDBrightnessAdjust", QLIBCSupportLEDBrightnessAdjust},
    {"SupportSysAdjust", QLIBCSupportSysAdjust},
    {"SupportPerfEvent", QLIBCSupportPerfEvent},
    {"SupportNVMe", QLIBCSupportNVMe},
    {"SupportDiskStatusDebug", QLIBCSupportDiskStatusDebug},
    {"BlockM2SATA", QLIBCBlockM2SATA},
    {"SupportM2AllDev", QLIBCSupportM2AllDev},
    {"SupportPortMappingV2", QLIBCSupportPortMappingV2},
    {"SupportDiskCompatibility", QLIBCSupportDiskCompatibility},
    {"SupportDiskLatencyMonitor", QLIBCSupportDiskLatencyMonitor},
    {"SupportInstallOnlyDev", QLIBCSupportInstallOnlyDev},
    {"SupportWdda", QLIBCSupportWdda},
    {"SataDeepSleepEn", QLIBCSataDeepSleepEn},
    {"SupportDiskIntfCheck", QLIBCSupportDiskIntfCheck},
    {"SupportIsolatedDiskSystem", QLIBCSupportIsolatedDiskSystem},
    {"SupportMultipath", QLIBCSupportMultipath},
    {"SupportOobCtl", QLIBCSupportOobCtl},
    {"SupportPetaVolume", QLIBCSupportPetaVolume},
    {"SupportInternalVolumeByNvme", QLIBCSupportInternalVolumeByNvme},
    {"TalvenixDriveOnly", QLIBCTalvenixDriveOnly},
    {"SupportRKSeries", QLIBCSupportRKSeries},
    {"SupportLedBehaviorV2", QLIBCSupportLedBehaviorV2},
};

// Kept apart from the flags because these results are quantities, not yes or no. The names drop
// the trailing Get as well: QLIBCMaxDiskGet is listed as MaxDisk.
inline constexpr Entry kLimits[] = {
    {"MaxDisk", QLIBCMaxDiskGet},
    {"MaxLanPort", QLIBCMaxLanPortGet},
    {"MaxSysRaidDisk", QLIBCMaxSysRaidDiskGet},
};

}  // namespace quon_caps
