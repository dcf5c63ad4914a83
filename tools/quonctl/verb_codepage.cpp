#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "codepage", "show the code-page settings and the code-page table",
    "usage: quonctl codepage [--json]\n"
    "       quonctl codepage --list [--json]\n"
    "       quonctl codepage --value-names\n"
    "       quonctl codepage set system|media NAME\n"
    "  Without arguments, prints the code-page identifier of each setting type:\n"
    "  system (1), system-legacy (2), system-mac (3) and media (4); a type whose\n"
    "  setting is missing or unknown prints -1. --list prints every identifier\n"
    "  with the library's converter name and the code page it converts (the\n"
    "  names convert --from and --to accept). set stores the value name NAME\n"
    "  (\"utf8\", \"enu\", \"jpn\", ...) as the system or the media service's setting;\n"
    "  --value-names prints every NAME set accepts, one a line.\n"
    "  JSON: {\"system\":ID,\"system-legacy\":ID,\"system-mac\":ID,\"media\":ID};\n"
    "  --list [{\"id\":ID,\"converter\":NAME,\"codepage\":NAME},...]\n",
    run};
const quonctl::Registrar kReg(kVerb);

// Pairs the library's setting types with the words printed for them, in output order. set does not
// look here: it accepts just two of these words, so a new row extends show alone.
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
    // A failed look-up turns into -1, which is why the value is a signed long. One missing setting
    // neither stops the other rows nor changes the exit status.
    long shown = QLIBCCodePageGet(t.type, &id) == 0 ? static_cast<long>(id) : -1;
    if (json) std::printf("%s%s:%ld", sep, quonctl::json_string(t.name).c_str(), shown);
    else std::printf("%-14s %ld\n", t.name, shown);
    sep = ",";
  }
  if (json) std::printf("}\n");
  return quonctl::kOk;
}

int list(bool json) {
  if (json) std::printf("[");
  else std::printf("%-3s %-24s %s\n", "ID", "CONVERTER", "CODEPAGE");
  for (int id = 0; id < QUONCodePageCount(); ++id) {
    const char *converter = QUONCodePageName(id), *page = QUONCodePageCharset(id);
    if (json)
      std::printf("%s{\"id\":%d,\"converter\":%s,\"codepage\":%s}", id ? "," : "", id,
                  quonctl::json_string(converter).c_str(), quonctl::json_string(page).c_str());
    else
      std::printf("%-3d %-24s %s\n", id, converter, page);
  }
  if (json) std::printf("]\n");
  return quonctl::kOk;
}

int run(const std::vector<std::string> &args) {
  bool json = false, all = false, valueNames = false;
  quonctl::Options o(kVerb, args);
  o.json(&json).flag("--list", &all).flag("--value-names", &valueNames);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  if (valueNames) {
    if (json || all || !o.operands.empty()) return quonctl::usage_error(kVerb, "--value-names stands alone");
    for (int i = 0; const char *name = QUONCodePageValueName(i); ++i) std::printf("%s\n", name);
    return quonctl::kOk;
  }
  if (o.operands.empty()) return all ? list(json) : show(json);
  if (all || o.operands[0] != "set") return quonctl::usage_error(kVerb, "expected no operands, or set TYPE NAME");
  // set has options of its own (none but --help), after the word.
  quonctl::Options so(kVerb, o.operands, 1);
  so.json(&json);
  if (int st = so.parse(); st != quonctl::kContinue) return st;
  const auto &a = so.operands;
  if (a.size() != 2) return quonctl::usage_error(kVerb, "set expects TYPE and NAME");
  if (int st = quonctl::no_json(kVerb, json); st != quonctl::kContinue) return st;
  const int type = a[0] == "system" ? CODEPAGE_TYPE_SYSTEM : a[0] == "media" ? CODEPAGE_TYPE_MEDIA_SERVICE : 0;
  if (type == 0) return quonctl::usage_error(kVerb, "TYPE is system or media");
  quonctl::before_call();
  if (QLIBCCodePageSet(type, a[1].c_str()) != 0) return quonctl::fail("codepage set " + a[0] + " " + a[1]);
  return quonctl::kOk;
}

}  // namespace
