#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run_set(const std::vector<std::string> &args, bool json);
int run_remove(const std::vector<std::string> &args, bool json);

const quonctl::Verb kSet{
    "set", "set a key in a key=value file (whole-file rewrite)",
    "usage: quonctl set [--quoted] [--lock NAME[,NAME...]] [--timeout SECONDS] FILE KEY VALUE\n"
    "  Replaces the first line of KEY (later ones go) or appends KEY=VALUE;\n"
    "  creates FILE if missing. --quoted writes KEY=\"VALUE\". --lock holds the\n"
    "  named locks (exclusive, as other editors of the file take them) around\n"
    "  the rewrite, waiting up to --timeout seconds (default 5).\n",
    run_set};
const quonctl::Verb kRemove{
    "remove", "remove every line of a key from a key=value file",
    "usage: quonctl remove [--lock NAME[,NAME...]] [--timeout SECONDS] FILE KEY\n"
    "  Prints the number of lines removed. Exit 1 when no line holds KEY (the\n"
    "  file is left alone). --lock and --timeout as for quonctl set.\n",
    run_remove};
const quonctl::Registrar kRegSet(kSet);
const quonctl::Registrar kRegRemove(kRemove);

struct Options {
  unsigned lockBits = 0;
  int timeout = 5;
  const char *format = nullptr;
  std::vector<std::string> operands;
};

// Splits the options off; kOk, or the status of a usage error.
int parse(const quonctl::Verb &v, const std::vector<std::string> &args, bool quoting, Options &o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "--lock" && i + 1 < args.size()) {
      std::string bad;
      o.lockBits = quonctl::lock_bits(args[++i], &bad);
      if (o.lockBits == 0) return quonctl::usage_error(v, "unknown lock " + bad);
    } else if (a == "--timeout" && i + 1 < args.size()) {
      const std::string &t = args[++i];
      char *end = nullptr;
      errno = 0;
      const long n = std::strtol(t.c_str(), &end, 10);
      if (t.empty() || *end != '\0' || errno != 0 || n < 0 || n > 21474836)
        return quonctl::usage_error(v, "bad --timeout " + t);
      o.timeout = static_cast<int>(n);
    } else if (quoting && a == "--quoted") {
      o.format = "%s=\"%s\"\n";
    } else if (a.size() > 1 && a[0] == '-') {
      return quonctl::usage_error(v, "unknown option " + a);
    } else {
      o.operands.push_back(a);
    }
  }
  return quonctl::kOk;
}

// Runs edit (a library call: count, or -1) under the requested locks. A
// failure is reported while the locks are still held, before unlocking can
// touch the error state. *rc gets the edit's result.
template <typename Edit, typename Ok>
int locked(const Options &o, const std::string &what, Edit edit, Ok ok, int *rc) {
  if (o.lockBits != 0 && QLIBCFileLock(o.lockBits | QUON_LOCK_EX | QUON_LOCK_NB, o.timeout) != 0)
    return quonctl::fail("lock for " + what);
  errno = 0;
  *rc = edit();
  int status = quonctl::kOk;
  if (!ok(*rc)) {
    // A file that cannot be read at all leaves the error state alone.
    if (QLIBCErrGet() == ERR_NONE && errno != 0) {
      std::fprintf(stderr, "quonctl: %s: %s\n", what.c_str(), std::strerror(errno));
      status = quonctl::kFailed;
    } else {
      status = quonctl::fail(what);
    }
  }
  if (o.lockBits != 0) QLIBCFileUnlock(o.lockBits);
  return status;
}

int run_set(const std::vector<std::string> &args, bool json) {
  Options o;
  if (int st = parse(kSet, args, true, o)) return st;
  if (o.operands.size() != 3) return quonctl::usage_error(kSet, "expected FILE, KEY and VALUE");
  const std::string &file = o.operands[0], &key = o.operands[1], &value = o.operands[2];
  int rc = 0;
  const int st = locked(
      o, "set " + key,
      [&] { return QLIBCFileSetKeyValue(file.c_str(), key.c_str(), value.c_str(), o.format); },
      [](int r) { return r == 1; }, &rc);
  if (st == quonctl::kOk && json)
    std::printf("{\"file\":%s,\"key\":%s,\"value\":%s}\n", quonctl::json_string(file).c_str(),
                quonctl::json_string(key).c_str(), quonctl::json_string(value).c_str());
  return st;
}

int run_remove(const std::vector<std::string> &args, bool json) {
  Options o;
  if (int st = parse(kRemove, args, false, o)) return st;
  if (o.operands.size() != 2) return quonctl::usage_error(kRemove, "expected FILE and KEY");
  const std::string &file = o.operands[0], &key = o.operands[1];
  int n = 0;
  const int st = locked(
      o, "remove " + key, [&] { return QLIBCFileRemoveKey(file.c_str(), key.c_str()); },
      [](int r) { return r > 0; }, &n);
  if (st != quonctl::kOk) return st;
  if (json) std::printf("{\"removed\":%d}\n", n);
  else std::printf("%d\n", n);
  return quonctl::kOk;
}

}  // namespace
