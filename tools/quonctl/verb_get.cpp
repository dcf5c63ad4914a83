#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &argsIn, bool json);

const quonctl::Verb kVerb{
    "get", "print the value of a key in a key=value file",
    "usage: quonctl get [--last] [--json] FILE KEY\n"
    "  Prints the value of KEY from the first line that sets it (--last: the\n"
    "  last such line). Exit 1 when the key is missing or has no value.\n",
    run};
const quonctl::Registrar kReg(kVerb);

int run(const std::vector<std::string> &argsIn, bool json) {
  int flags = 0;
  std::vector<std::string> args;
  for (const auto &a : argsIn) {
    if (a == "--last") flags |= LINE_MATCH_ALL;
    else args.push_back(a);
  }
  if (args.size() != 2) return quonctl::usage_error(kVerb, "expected FILE and KEY");
  const char *path = args[0].c_str();
  const char *key = args[1].c_str();

  // Ask for the length, then fetch; retry if the file grew in between.
  for (;;) {
    int need = QLIBCFileGetKeyValue(path, key, nullptr, 0, flags);
    if (need < 0) return quonctl::fail("get " + args[1]);
    if (need == 0) return quonctl::fail("get " + args[1]);
    std::string value(static_cast<size_t>(need), '\0');
    int got = QLIBCFileGetKeyValue(path, key, value.data(), need, flags);
    if (got < 0 && QLIBCErrGet() == ERR_BUFFER_TOO_SMALL) continue;
    if (got <= 0) return quonctl::fail("get " + args[1]);
    value.resize(static_cast<size_t>(got - 1));
    if (json)
      std::printf("{\"file\":%s,\"key\":%s,\"value\":%s}\n", quonctl::json_string(args[0]).c_str(),
                  quonctl::json_string(args[1]).c_str(), quonctl::json_string(value).c_str());
    else
      std::printf("%s\n", value.c_str());
    return quonctl::kOk;
  }
}

}  // namespace
