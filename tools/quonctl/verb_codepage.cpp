#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args, bool json);

const quonctl::Verb kVerb{
    "codepage", "show the code-page settings",
    "usage: quonctl codepage [--json]\n"
    "       quonctl codepage set system|media NAME\n"
    "  Without arguments, prints the code-page identifier of each setting type:\n"
    "  system (1), system-legacy (2), system-mac (3) and media (4); a type whose\n"
    "  setting is missing or unknown prints -1.\n"
    "  set stores the value name NAME (\"utf8\", \"enu\", \"jpn\", ...) as the\n"
    "  system or the media service's setting.\n",
    run};
const quonctl::Registrar kReg(kVerb);

const struct {
  int type;
  const char *name;
} kTypes[] = {
    {CODEPAGE_TYPE_SYSTEM, "system"},
    {CODEPAGE_TYPE_SYSTEM_LEGACY, "system-legacy"},
    {CODEPAGE_TYPE_SYSTEM_MAC, "system-mac"},
    {CODEPAGE_TYPE_MEDIA_SERVICE, "media"},
};

int show(bool json) {
  const char *sep = "";
  if (json) std::printf("{");
  for (const auto &t : kTypes) {
    unsigned id = 0;
    long shown = QLIBCCodePageGet(t.type, &id) == 0 ? static_cast<long>(id) : -1;
    if (json) std::printf("%s%s:%ld", sep, quonctl::json_string(t.name).c_str(), shown);
    else std::printf("%-14s %ld\n", t.name, shown);
    sep = ",";
  }
  if (json) std::printf("}\n");
  return quonctl::kOk;
}

int run(const std::vector<std::string> &args, bool json) {
  if (args.empty()) return show(json);
  if (args[0] != "set" || args.size() != 3)
    return quonctl::usage_error(kVerb, "expected no arguments or set TYPE NAME");
  int type = args[1] == "system" ? CODEPAGE_TYPE_SYSTEM
             : args[1] == "media" ? CODEPAGE_TYPE_MEDIA_SERVICE
                                  : 0;
  if (type == 0) return quonctl::usage_error(kVerb, "TYPE is system or media");
  if (QLIBCCodePageSet(type, args[2].c_str()) != 0) return quonctl::fail("codepage set " + args[2]);
  return quonctl::kOk;
}

}  // namespace
