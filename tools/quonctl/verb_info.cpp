/*
 * Reads, stores and removes settings of the information files. run parses the options ahead of the
 * operation word, splits that word off and parses the remainder with the options of that
 * operation. Reading goes through get, which asks lookup for the current file and then for the
 * model's file. Storing and removing each end in one library call on the current file, after the
 * operands have been checked.
 */
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "info", "read or change a setting of the information files",
    "usage: quonctl info get [--json] [--defaults] KEY\n"
    "       quonctl info set KEY VALUE\n"
    "       quonctl info remove KEY\n"
    "  get prints KEY's value from /etc/quoninfo.conf, or from the model's\n"
    "  /etc.defaults/quoninfo.conf when the current file does not set it\n"
    "  (--defaults: the model's file only); exit 1 when neither has a value.\n"
    "  set stores KEY=\"VALUE\" in /etc/quoninfo.conf and remove drops every\n"
    "  line of KEY, both under the information-file lock. set refuses (exit 2)\n"
    "  a key or value that get could not return as given.\n"
    "  JSON: get {\"key\":KEY,\"value\":VALUE,\"file\":PATH}; remove\n"
    "  {\"key\":KEY,\"removed\":COUNT}\n",
    run};
const quonctl::Registrar kReg(kVerb);

constexpr const char kCurrent[] = "/etc/quoninfo.conf";
constexpr const char kFactory[] = "/etc.defaults/quoninfo.conf";

// KEY's value in path: 1 found (value set), 0 not set there (or no such
// file), -1 failure (an unreadable file among them).
int lookup(const char *file, const std::string &key, std::string &value) {
  // A leading byte-order mark is skipped, as by every reader of the tool; a
  // file that cannot be opened is left to the library to report.
  quonctl::InputFile in;
  // When the open fails, the bare path is used on purpose: the library call then fails itself and
  // leaves the error code that decides below between "not set" and a real failure.
  const char *path = in.open("info get", file, true) ? in.path() : file;
  for (;;) {
    quonctl::before_call();
    // Measures first: the length includes the NUL, so an empty value gives 1 and passes the test
    // below as found.
    int need = QLIBCFileGetKeyValue(path, key.c_str(), nullptr, 0, 0);
    if (need <= 0) {
      const int code = QLIBCErrGet();
      // Three outcomes count as "not set": a key without a value (0), a key that is not found, and
      // a file that does not exist. The last one is recognised by errno, so nothing that could
      // change errno may come between the look-up and this test.
      return need == 0 || code == ERR_KEY_NOT_FOUND || (code == ERR_OPEN_FAILED && errno == ENOENT) ? 0 : -1;
    }
    value.assign(static_cast<size_t>(need), '\0');
    int got = QLIBCFileGetKeyValue(path, key.c_str(), value.data(), need, 0);
    if (got < 0 && QLIBCErrGet() == ERR_BUFFER_TOO_SMALL) continue;  // grew meanwhile
    // A 0 here means that the value disappeared after it was measured; it is treated like a key
    // that was never set.
    if (got <= 0) return got == 0 ? 0 : -1;
    // The string loses the NUL that got counts.
    value.resize(static_cast<size_t>(got - 1));
    return 1;
  }
}

// Only the result 0 leads from the current file to the model's file. A failure (-1) in the current
// file ends the search, so an unreadable file is reported instead of being hidden behind a factory
// value.
int get(const std::vector<std::string> &args, bool json) {
  bool defaultsOnly = false;
  quonctl::Options o(kVerb, args);
  o.flag("--defaults", &defaultsOnly).json(&json);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  const std::vector<std::string> &rest = o.operands;
  if (rest.empty()) return quonctl::missing(kVerb, "KEY");
  if (rest.size() != 1) return quonctl::usage_error(kVerb, "get expects KEY");
  const std::string &key = rest[0];
  std::string value;
  // Follows the file asked last, so that the failure message and the JSON name the file the result
  // came from.
  const char *from = kFactory;
  int r = 0;
  quonctl::before_call();
  if (!defaultsOnly) {
    r = lookup(kCurrent, key, value);
    from = kCurrent;
  }
  // With --defaults r still has its initial 0, which makes this the single look-up. Otherwise it
  // runs when the current file does not set the key.
  if (r == 0) {
    r = lookup(kFactory, key, value);
    from = kFactory;
  }
  if (r < 0) return quonctl::fail(std::string("info get ") + from + " " + key);
  if (r == 0)
    return quonctl::fail_because("info get " + key,
                                 defaultsOnly ? std::string("not set in ") + kFactory
                                              : std::string("not set in ") + kCurrent + " or " + kFactory);
  if (json)
    std::printf("{\"key\":%s,\"value\":%s,\"file\":%s}\n", quonctl::json_string(key).c_str(),
                quonctl::json_string(value).c_str(), quonctl::json_string(from).c_str());
  else
    std::printf("%s\n", value.c_str());
  return quonctl::kOk;
}

int run(const std::vector<std::string> &args) {
  bool json = false;
  quonctl::Options top(kVerb, args);
  top.json(&json);
  if (int st = top.parse(); st != quonctl::kContinue) return st;
  if (top.operands.empty()) return quonctl::missing(kVerb, "get, set or remove");
  const std::string op = top.operands[0];
  // The operation word is left out, so the operands of the second parse start at KEY.
  const std::vector<std::string> rest(top.operands.begin() + 1, top.operands.end());
  if (op == "get") return get(rest, json);
  quonctl::Options o(kVerb, rest);
  // Declared here for remove alone; a --json seen by the first parse reaches set through json and
  // is judged by no_json.
  if (op == "remove") o.json(&json);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  const auto &a = o.operands;
  if (op == "set") {
    if (int st = quonctl::no_json(kVerb, json); st != quonctl::kContinue) return st;
    if (a.size() < 2) return quonctl::missing(kVerb, a.empty() ? "KEY VALUE" : "VALUE");
    if (a.size() != 2) return quonctl::usage_error(kVerb, "set expects KEY and VALUE");
    // The refusal is a reason text, or null when the pair can be written. Asking before the store
    // means that a refused pair leaves the file as it was.
    if (const char *p = QUONFilePairRefusal(nullptr, a[0].c_str(), a[1].c_str()))
      return quonctl::refuse(kVerb, "cannot write " + a[0] + ": " + p);
    quonctl::before_call();
    if (QLIBCINFOSetKeyValue(a[0].c_str(), a[1].c_str()) != 0)
      return quonctl::fail(std::string("info set ") + kCurrent + " " + a[0]);
    return quonctl::kOk;
  }
  if (op == "remove") {
    if (a.empty()) return quonctl::missing(kVerb, "KEY");
    if (a.size() != 1) return quonctl::usage_error(kVerb, "remove expects KEY");
    quonctl::before_call();
    const int n = QLIBCINFORemoveKey(a[0].c_str());
    // n is the number of lines dropped. A key that no line has gives 0 and is reported as a
    // failure, so a script can tell it from a removal.
    if (n <= 0) return quonctl::fail(std::string("info remove ") + kCurrent + " " + a[0]);
    if (json) std::printf("{\"key\":%s,\"removed\":%d}\n", quonctl::json_string(a[0]).c_str(), n);
    return quonctl::kOk;
  }
  return quonctl::usage_error(kVerb, "unknown operation " + op);
}

}  // namespace
