#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run_set(const std::vector<std::string> &args);
int run_remove(const std::vector<std::string> &args);

const quonctl::Verb kSet{
    "set", "set keys in a key=value file (one whole-file rewrite)",
    "usage: quonctl set [--quoted] [--lock NAME[,NAME...]] [--lock-file PATH]\n"
    "                   [--timeout SECONDS] [--json] FILE KEY VALUE\n"
    "       quonctl set [OPTIONS] FILE KEY=VALUE [KEY=VALUE...]\n"
    "  Replaces the first line of KEY (in the first form later ones go) or\n"
    "  appends KEY=VALUE; creates FILE if missing. The second form sets every\n"
    "  pair in one rewrite: all of them land or none. A value that get would\n"
    "  not return whole unquoted (empty, white space at an end, enclosed in\n"
    "  quotes) is written in double quotes; --quoted quotes every value.\n"
    "  Refused with exit 2, FILE untouched: a key that is empty, holds '=' or\n"
    "  a line break, begins with '#' or ';', or begins or ends with white\n"
    "  space; a value with a line break. A leading UTF-8 byte-order mark is\n"
    "  removed. --lock holds the named locks, --lock-file flocks PATH (created\n"
    "  if missing), both exclusive around the rewrite, waiting up to --timeout\n"
    "  seconds (default 5).\n"
    "  JSON: {\"file\":FILE,\"set\":{KEY:VALUE,...}}\n",
    run_set};
const quonctl::Verb kRemove{
    "remove", "remove every line of a key from a key=value file",
    "usage: quonctl remove [--lock NAME[,NAME...]] [--lock-file PATH] [--timeout SECONDS]\n"
    "                      [--json] FILE KEY\n"
    "  Prints the number of lines removed. Exit 1 when no line holds KEY (the\n"
    "  file is left alone). --lock, --lock-file and --timeout as for set.\n"
    "  JSON: {\"removed\":COUNT}\n",
    run_remove};
const quonctl::Registrar kRegSet(kSet);
const quonctl::Registrar kRegRemove(kRemove);

struct HashFree {
  void operator()(SzHash *h) const { QLIBCSzHashFree(h); }
};

constexpr const char kQuoted[] = "%s=\"%s\"\n";

int run_set(const std::vector<std::string> &args) {
  bool quoted = false, json = false;
  quonctl::LockOptions lk;
  quonctl::Options o(kSet, args);
  o.flag("--quoted", &quoted).json(&json);
  lk.declare(o);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  unsigned bits = 0;
  int seconds = 5;
  if (int st = lk.check(kSet, &bits, &seconds); st != quonctl::kContinue) return st;
  const auto &ops = o.operands;
  if (ops.size() < 2) return quonctl::usage_error(kSet, "expected FILE KEY VALUE or FILE KEY=VALUE...");
  const std::string &file = ops[0];

  std::vector<std::pair<std::string, std::string>> pairs;
  const bool single = ops.size() == 3 && ops[1].find('=') == std::string::npos;
  if (single) {
    pairs.emplace_back(ops[1], ops[2]);
  } else {
    for (size_t i = 1; i < ops.size(); ++i) {
      const size_t eq = ops[i].find('=');
      if (eq == std::string::npos) return quonctl::usage_error(kSet, "expected KEY=VALUE, not " + ops[i]);
      pairs.emplace_back(ops[i].substr(0, eq), ops[i].substr(eq + 1));
    }
  }
  std::set<std::string> seen;
  bool anyQuotes = quoted;
  for (const auto &[key, value] : pairs) {
    if (const char *p = QUONFilePairRefusal(nullptr, key.c_str(), value.c_str()))
      return quonctl::refuse(kSet, "cannot write " + key + ": " + p);
    if (!seen.insert(key).second) return quonctl::usage_error(kSet, "key " + key + " given twice");
    anyQuotes = anyQuotes || QUONFileValueNeedsQuotes(value.c_str()) == 1;
  }
  const char *format = anyQuotes ? kQuoted : nullptr;

  const std::string what = "set " + file;
  if (!quonctl::prepare_edit("set", file)) return quonctl::kFailed;
  std::unique_ptr<SzHash, HashFree> table;
  if (!single) {
    quonctl::before_call();
    SzHash *h = QLIBCSzHashAlloc(1024);
    for (size_t i = 0; h != nullptr && i < pairs.size(); ++i)
      if (QLIBCSzHashSetValue(&h, pairs[i].first.c_str(), pairs[i].second.c_str()) < 0) {
        QLIBCSzHashFree(h);
        h = nullptr;
      }
    if (h == nullptr) return quonctl::fail(what);
    table.reset(h);
  }
  quonctl::EditLock lock;
  if (!lock.take(what, bits, lk.file, seconds)) return quonctl::kFailed;
  quonctl::before_call();
  const int rc = single ? QLIBCFileSetKeyValue(file.c_str(), pairs[0].first.c_str(), pairs[0].second.c_str(), format)
                        : QLIBCFileSetKeys(file.c_str(), table.get(), nullptr, format);
  if (rc < 0 || (single && rc != 1)) return quonctl::fail(what);
  if (json) {
    std::printf("{\"file\":%s,\"set\":{", quonctl::json_string(file).c_str());
    for (size_t i = 0; i < pairs.size(); ++i)
      std::printf("%s%s:%s", i ? "," : "", quonctl::json_string(pairs[i].first).c_str(),
                  quonctl::json_string(pairs[i].second).c_str());
    std::printf("}}\n");
  }
  return quonctl::kOk;
}

int run_remove(const std::vector<std::string> &args) {
  bool json = false;
  quonctl::LockOptions lk;
  quonctl::Options o(kRemove, args);
  o.json(&json);
  lk.declare(o);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  unsigned bits = 0;
  int seconds = 5;
  if (int st = lk.check(kRemove, &bits, &seconds); st != quonctl::kContinue) return st;
  if (o.operands.size() != 2) return quonctl::usage_error(kRemove, "expected FILE and KEY");
  const std::string &file = o.operands[0], &key = o.operands[1];
  const std::string what = "remove " + file + " " + key;
  if (!quonctl::prepare_edit("remove", file)) return quonctl::kFailed;
  quonctl::EditLock lock;
  if (!lock.take(what, bits, lk.file, seconds)) return quonctl::kFailed;
  quonctl::before_call();
  const int n = QLIBCFileRemoveKey(file.c_str(), key.c_str());
  if (n <= 0) return quonctl::fail(what);
  if (json) std::printf("{\"removed\":%d}\n", n);
  else std::printf("%d\n", n);
  return quonctl::kOk;
}

}  // namespace
