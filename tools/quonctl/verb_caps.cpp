/*
 * Prints what the library's capability predicates and limit getters answer on this machine, as
 * text lines or as one JSON object. Two static tables pair a printed name with a library function,
 * and run walks kFlags and then kLimits. Output order is therefore table order, and a new row
 * shows up in both forms with no other change.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "caps", "print every capability and edition flag of this machine",
    "usage: quonctl caps [--json]\n"
    "  Prints each capability and edition predicate with its answer (1 or 0),\n"
    "  then the model limits (disk slots, LAN ports, system RAID disks).\n"
    "  Answers come from /etc.defaults/quoninfo.conf, /etc/quoninfo.conf,\n"
    "  the marker files under /tmp and the kernel's hardware version; asking\n"
    "  creates the dual-head and system-DR marker files when they are missing.\n"
    "  JSON: {\"flags\":{NAME:0|1,...},\"limits\":{NAME:NUMBER,...}}\n",
    run};
const quonctl::Registrar kReg(kVerb);

// One output row: the printed name and the call that gives its number. Flags and limits share the
// type because both kinds of function take nothing and return int. The name is also the JSON key,
// so renaming a row changes what readers of the JSON must look up.
struct Flag {
  const char *name;
  int (*fn)(void);
};

const Flag kFlags[] = {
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

// Kept apart from kFlags because these are counts, which the JSON form puts in an object of their
// own; the text form lists them straight after the flags.
const Flag kLimits[] = {
    {"MaxDisk", QLIBCMaxDiskGet},
    {"MaxLanPort", QLIBCMaxLanPortGet},
    {"MaxSysRaidDisk", QLIBCMaxSysRaidDiskGet},
};

int run(const std::vector<std::string> &args) {
  bool json = false;
  // Any status other than kContinue ends the verb here, before the first byte of output.
  if (int st = quonctl::json_only(kVerb, args, &json); st != quonctl::kContinue) return st;
  if (json) {
    std::printf("{\"flags\":{");
    // Empty before the first member and a comma from then on, so the object gets no leading or
    // trailing comma.
    const char *sep = "";
    for (const Flag &f : kFlags) {
      std::printf("%s%s:%d", sep, quonctl::json_string(f.name).c_str(), f.fn());
      sep = ",";
    }
    std::printf("},\"limits\":{");
    // The second object starts afresh; without this reset it would open with a comma and the JSON
    // would not parse.
    sep = "";
    for (const Flag &f : kLimits) {
      std::printf("%s%s:%d", sep, quonctl::json_string(f.name).c_str(), f.fn());
      sep = ",";
    }
    std::printf("}}\n");
    return quonctl::kOk;
  }
  // The longest names have 27 characters, so a width of 28 keeps the numbers in one column; a name
  // over 28 would push its own number to the right.
  for (const Flag &f : kFlags) std::printf("%-28s %d\n", f.name, f.fn());
  for (const Flag &f : kLimits) std::printf("%-28s %d\n", f.name, f.fn());
  return quonctl::kOk;
}

}  // namespace
