/*
 * Lists the keys of a key=value file, one a line or as a JSON array. run opens the input, lets the
 * library collect the keys into a string list, copies them out and frees the list before it
 * prints. A file without keys is a success: it prints nothing, or [] as JSON.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "keys", "list the keys of a key=value file",
    "usage: quonctl keys [--json] FILE\n"
    "  Lists each key of FILE once, in the order of first appearance: exactly\n"
    "  the keys that get prints a value for. Comment lines (first byte '#' or\n"
    "  ';'), lines without '=' (a section head, a bare word) and a key whose\n"
    "  first line has no value (\"KEY=\") are left out; a leading UTF-8\n"
    "  byte-order mark is ignored.\n"
    "  JSON: [KEY,...]\n",
    run};
const quonctl::Registrar kReg(kVerb);

int run(const std::vector<std::string> &args) {
  bool json = false;
  quonctl::Options o(kVerb, args);
  o.json(&json);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  if (o.operands.empty()) return quonctl::missing(kVerb, "FILE");
  if (o.operands.size() != 1) return quonctl::usage_error(kVerb, "expected FILE only");
  const std::string &file = o.operands[0];
  quonctl::InputFile in;
  if (!in.open("keys", file)) return quonctl::kFailed;
  quonctl::before_call();
  SzList *list = QLIBCSzListAlloc(512);
  // The call gets the address of list, so the pointer may be another one afterwards; do not keep a
  // second copy of it across the call.
  if (list == nullptr || QUONFileKeys(in.path(), &list) < 0) {
    QLIBCSzListFree(list);
    return quonctl::fail("keys " + file);
  }
  // The strings are copied because the list's own storage goes away with the free that follows.
  std::vector<std::string> keys(list->pszItem, list->pszItem + list->nItem);
  QLIBCSzListFree(list);

  if (json) {
    std::printf("[");
    // The comma goes before each key but the first, which needs no special case for the last one.
    for (size_t i = 0; i < keys.size(); ++i)
      std::printf("%s%s", i ? "," : "", quonctl::json_string(keys[i]).c_str());
    std::printf("]\n");
  } else {
    for (const auto &k : keys) std::printf("%s\n", k.c_str());
  }
  return quonctl::kOk;
}

}  // namespace
