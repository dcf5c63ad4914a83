#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args, bool json);

const quonctl::Verb kVerb{
    "info", "read or change a setting of the information files",
    "usage: quonctl info get [--json] [--defaults] KEY\n"
    "       quonctl info set KEY VALUE\n"
    "       quonctl info remove KEY\n"
    "  get prints KEY's value from /etc/quoninfo.conf, or from the model's\n"
    "  /etc.defaults/quoninfo.conf when the current file does not set it\n"
    "  (--defaults: the model's file only); exit 1 when neither has a value.\n"
    "  set stores KEY=\"VALUE\" in /etc/quoninfo.conf and remove drops every\n"
    "  line of KEY, both under the information-file lock.\n",
    run};
const quonctl::Registrar kReg(kVerb);

constexpr const char kCurrent[] = "/etc/quoninfo.conf";
constexpr const char kFactory[] = "/etc.defaults/quoninfo.conf";

// KEY's value in path: 1 found (value set), 0 not set there, -1 failure
// other than a missing file or key.
int lookup(const char *path, const std::string &key, std::string &value) {
  for (;;) {
    int need = QLIBCFileGetKeyValue(path, key.c_str(), nullptr, 0, 0);
    if (need <= 0) {
      int code = QLIBCErrGet();
      return need == 0 || code == ERR_KEY_NOT_FOUND || code == ERR_OPEN_FAILED ? 0 : -1;
    }
    value.assign(static_cast<size_t>(need), '\0');
    int got = QLIBCFileGetKeyValue(path, key.c_str(), value.data(), need, 0);
    if (got < 0 && QLIBCErrGet() == ERR_BUFFER_TOO_SMALL) continue;  // grew meanwhile
    if (got <= 0) return got == 0 ? 0 : -1;
    value.resize(static_cast<size_t>(got - 1));
    return 1;
  }
}

int get(const std::vector<std::string> &args, bool json) {
  bool defaultsOnly = false;
  std::vector<std::string> rest;
  for (const auto &a : args) {
    if (a == "--defaults") defaultsOnly = true;
    else rest.push_back(a);
  }
  if (rest.size() != 1) return quonctl::usage_error(kVerb, "get expects KEY");
  const std::string &key = rest[0];
  std::string value;
  const char *from = kFactory;
  int r = 0;
  if (!defaultsOnly) {
    r = lookup(kCurrent, key, value);
    from = kCurrent;
  }
  if (r == 0) {
    r = lookup(kFactory, key, value);
    from = kFactory;
  }
  if (r <= 0) return quonctl::fail("info get " + key);
  if (json)
    std::printf("{\"key\":%s,\"value\":%s,\"file\":%s}\n", quonctl::json_string(key).c_str(),
                quonctl::json_string(value).c_str(), quonctl::json_string(from).c_str());
  else
    std::printf("%s\n", value.c_str());
  return quonctl::kOk;
}

int run(const std::vector<std::string> &args, bool json) {
  if (args.empty()) return quonctl::usage_error(kVerb, "expected get, set or remove");
  const std::string &op = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (op == "get") return get(rest, json);
  if (op == "set") {
    if (rest.size() != 2) return quonctl::usage_error(kVerb, "set expects KEY and VALUE");
    if (QLIBCINFOSetKeyValue(rest[0].c_str(), rest[1].c_str()) != 0)
      return quonctl::fail("info set " + rest[0]);
    return quonctl::kOk;
  }
  if (op == "remove") {
    if (rest.size() != 1) return quonctl::usage_error(kVerb, "remove expects KEY");
    int n = QLIBCINFORemoveKey(rest[0].c_str());
    if (n <= 0) return quonctl::fail("info remove " + rest[0]);
    if (json) std::printf("{\"key\":%s,\"removed\":%d}\n", quonctl::json_string(rest[0]).c_str(), n);
    return quonctl::kOk;
  }
  return quonctl::usage_error(kVerb, "unknown operation " + op);
}

}  // namespace
