#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "../capabilities.hpp"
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

using Flag = quon_caps::Entry;
using quon_caps::kFlags;
using quon_caps::kLimits;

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
