/*
 * Implements two verbs for plain key=value files: one writes pairs, the other deletes the lines of
 * a key. Both parse their options, turn the lock options into bits and seconds, take the lock,
 * resolve the file to change and then make one library call on it. The writing verb also gathers
 * its pairs from the operands or standard input and checks them before it asks for the lock, so a
 * refused pair neither waits nor touches the file. Results are printed only after the edit has
 * succeeded.
 */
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
    "usage: quonctl set [--quoted] [--existing] [--follow] [--stdin-value]\n"
    "                   [--lock NAME[,NAME...]] [--lock-file PATH] [--timeout SECONDS]\n"
    "                   [--json] FILE KEY VALUE\n"
    "       quonctl set [OPTIONS] FILE KEY=VALUE [KEY=VALUE...]\n"
    "       quonctl set --stdin-value [OPTIONS] FILE KEY\n"
    "  Sets every pair in one rewrite: all of them land or none. The first\n"
    "  line of a KEY keeps its layout and only its value changes (\"port = 80\"\n"
    "  becomes \"port = 8080\"); its later lines go; a missing KEY is appended\n"
    "  as KEY=VALUE; a missing FILE is created. A value that get would not\n"
    "  return whole unquoted (empty, white space at an end, enclosed in quotes)\n"
    "  is written in double quotes; --quoted quotes every value. --stdin-value\n"
    "  takes the value from standard input (one final line feed dropped).\n"
    "  --existing refuses a missing FILE or KEY instead of creating it.\n"
    "  --follow edits the final target of a symbolic link FILE (by default\n"
    "  the link is replaced by a regular file).\n"
    "  Refused with exit 2, FILE untouched: a key that is empty, holds '=' or\n"
    "  a line break, begins with '#' or ';', or begins or ends with white\n"
    "  space; a value with a line break. A leading UTF-8 byte-order mark stays\n"
    "  and is no part of the first key. --lock holds the named locks,\n"
    "  --lock-file flocks PATH (created if missing), both exclusive around\n"
    "  the whole edit, waiting up to --timeout seconds (default 5); nothing\n"
    "  in FILE changes before they are held.\n"
    "  JSON: {\"file\":FILE,\"set\":{KEY:VALUE,...}}\n",
    run_set};
const quonctl::Verb kRemove{
    "remove", "remove every line of a key from a key=value file",
    "usage: quonctl remove [--follow] [--lock NAME[,NAME...]] [--lock-file PATH]\n"
    "                      [--timeout SECONDS] [--json] FILE KEY\n"
    "  Prints the number of lines removed. Exit 1 when no line holds KEY (the\n"
    "  file is left alone). --follow, --lock, --lock-file and --timeout as for set.\n"
    "  JSON: {\"removed\":COUNT}\n",
    run_remove};
// Both registrars must follow the Verb objects they receive, as objects in one source file are
// constructed in order of definition.
const quonctl::Registrar kRegSet(kSet);
const quonctl::Registrar kRegRemove(kRemove);

int run_set(const std::vector<std::string> &args) {
  bool quoted = false, json = false, existing = false, follow = false, stdinValue = false;
  quonctl::LockOptions lk;
  quonctl::Options o(kSet, args);
  o.flag("--quoted", &quoted).flag("--existing", &existing).flag("--follow", &follow)
      .flag("--stdin-value", &stdinValue).json(&json);
  // The lock options have to be declared before parse, and check can judge them only after it.
  lk.declare(o);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  unsigned bits = 0;
  int seconds = 5;
  if (int st = lk.check(kSet, &bits, &seconds); st != quonctl::kContinue) return st;
  const auto &ops = o.operands;
  if (ops.empty()) return quonctl::missing(kSet, "FILE");
  if (ops.size() == 1) return quonctl::missing(kSet, stdinValue ? "KEY" : "KEY VALUE or KEY=VALUE");
  const std::string &file = ops[0];

  std::vector<std::pair<std::string, std::string>> pairs;
  if (stdinValue) {
    if (ops.size() != 2) return quonctl::usage_error(kSet, "--stdin-value takes FILE and KEY only");
    std::string value;
    // Standard input is read before the lock is taken, so a slow writer holds up nobody else's
    // edit.
    if (!quonctl::read_stdin_text("set", value)) return quonctl::kFailed;
    pairs.emplace_back(ops[1], value);
  } else if (ops.size() == 3 && ops[1].find('=') == std::string::npos) {
    // A key operand without '=' makes the next one the value, whole: url a=b stores a=b. A=1 B=2
    // goes to the loop instead.
    pairs.emplace_back(ops[1], ops[2]);
  } else {
    for (size_t i = 1; i < ops.size(); ++i) {
      // Split at the first '=' only: opts=a=b is key opts, value a=b.
      const size_t eq = ops[i].find('=');
      if (eq == std::string::npos)
        return ops.size() == 2 ? quonctl::missing(kSet, "VALUE")
                               : quonctl::usage_error(kSet, "expected KEY=VALUE, not " + ops[i]);
      pairs.emplace_back(ops[i].substr(0, eq), ops[i].substr(eq + 1));
    }
  }
  std::set<std::string> seen;
  for (const auto &[key, value] : pairs) {
    // Null is passed for the section, as these files have none. A null result means the pair can
    // be written.
    if (const char *p = QUONFilePairRefusal(nullptr, key.c_str(), value.c_str()))
      return quonctl::refuse(kSet, "cannot write " + key + ": " + p);
    // Without this, A=1 A=2 would reach the library as two values for one key, and the JSON object
    // would repeat it.
    if (!seen.insert(key).second) return quonctl::refuse(kSet, "key " + key + " given twice");
  }

  const std::string what = "set " + file;
  quonctl::EditLock lock;
  // Lock first, then look up the target: a link resolved before the wait could point elsewhere by
  // the time the lock is held.
  if (!lock.take(what, bits, lk.file, seconds)) return quonctl::kFailed;
  std::string target;
  if (!quonctl::edit_target("set", file, follow, &target)) return quonctl::kFailed;
  quonctl::PairLists lists;
  if (!lists.fill(pairs)) return quonctl::fail(what);
  quonctl::before_call();
  const unsigned flags = QUON_EDIT_KEEP_BOM | (quoted ? QUON_EDIT_QUOTED : 0u) | (existing ? QUON_EDIT_EXISTING : 0u);
  if (QUONFileSetPairs(target.c_str(), lists.keys, lists.values, flags) < 0) return quonctl::fail(what);
  if (json) {
    std::printf("{\"file\":%s,\"set\":{", quonctl::json_string(file).c_str());
    // Echoes the pairs as they came in, in their order. The file is not read back, so quotes added
    // on writing do not show.
    for (size_t i = 0; i < pairs.size(); ++i)
      std::printf("%s%s:%s", i ? "," : "", quonctl::json_string(pairs[i].first).c_str(),
                  quonctl::json_string(pairs[i].second).c_str());
    std::printf("}}\n");
  }
  return quonctl::kOk;
}

int run_remove(const std::vector<std::string> &args) {
  bool json = false, follow = false;
  quonctl::LockOptions lk;
  quonctl::Options o(kRemove, args);
  o.json(&json).flag("--follow", &follow);
  lk.declare(o);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  unsigned bits = 0;
  int seconds = 5;
  if (int st = lk.check(kRemove, &bits, &seconds); st != quonctl::kContinue) return st;
  if (o.operands.size() < 2) return quonctl::missing(kRemove, o.operands.empty() ? "FILE KEY" : "KEY");
  if (o.operands.size() != 2) return quonctl::usage_error(kRemove, "expected FILE and KEY");
  const std::string &file = o.operands[0], &key = o.operands[1];
  const std::string what = "remove " + file + " " + key;
  quonctl::EditLock lock;
  if (!lock.take(what, bits, lk.file, seconds)) return quonctl::kFailed;
  std::string target;
  if (!quonctl::edit_target("remove", file, follow, &target)) return quonctl::kFailed;
  quonctl::PairLists lists;
  // Only the key list is used below; the empty value is there because fill takes pairs.
  if (!lists.fill({{key, ""}})) return quonctl::fail(what);
  quonctl::before_call();
  const int n = QUONFileRemoveKeys(target.c_str(), lists.keys, QUON_EDIT_KEEP_BOM);
  // n counts removed lines, so a key found on three lines prints 3. Zero means no line held the
  // key and takes the failure path like an error, so a count of 0 is not printed.
  if (n <= 0) return quonctl::fail(what);
  if (json) std::printf("{\"removed\":%d}\n", n);
  else std::printf("%d\n", n);
  return quonctl::kOk;
}

}  // namespace
