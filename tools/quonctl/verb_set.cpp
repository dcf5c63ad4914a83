#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run_set(const std::vector<std::string> &argsIn, bool json);
int run_unset(const std::vector<std::string> &args, bool json);

const quonctl::Verb kSet{
    "set", "set a key in a key=value file (whole-file rewrite)",
    "usage: quonctl set [--quoted] FILE KEY VALUE\n"
    "  Replaces the first line of KEY (later ones go) or appends KEY=VALUE;\n"
    "  creates FILE if missing. --quoted writes KEY=\"VALUE\". Take the file's\n"
    "  named lock around it when other programs edit the file too.\n",
    run_set};
const quonctl::Verb kUnset{"unset", "remove every line of a key from a key=value file",
                           "usage: quonctl unset FILE KEY\n"
                           "  Prints the number of lines removed. Exit 1 when no line holds KEY.\n",
                           run_unset};
const quonctl::Registrar kRegSet(kSet);
const quonctl::Registrar kRegUnset(kUnset);

int run_set(const std::vector<std::string> &argsIn, bool) {
  const char *format = nullptr;
  std::vector<std::string> args;
  for (const auto &a : argsIn) {
    if (a == "--quoted") format = "%s=\"%s\"\n";
    else args.push_back(a);
  }
  if (args.size() != 3) return quonctl::usage_error(kSet, "expected FILE, KEY and VALUE");
  if (QLIBCFileSetKeyValue(args[0].c_str(), args[1].c_str(), args[2].c_str(), format) != 1)
    return quonctl::fail("set " + args[1]);
  return quonctl::kOk;
}

int run_unset(const std::vector<std::string> &args, bool json) {
  if (args.size() != 2) return quonctl::usage_error(kUnset, "expected FILE and KEY");
  const int n = QLIBCFileRemoveKey(args[0].c_str(), args[1].c_str());
  if (n <= 0) return quonctl::fail("unset " + args[1]);
  if (json) std::printf("{\"removed\":%d}\n", n);
  else std::printf("%d\n", n);
  return quonctl::kOk;
}

}  // namespace
