/*
 * Looks up one key in a key=value file and prints its value as plain text, a shell assignment or
 * JSON. run checks the options and operands before it opens the input, so a usage error does not
 * depend on the file. It then measures the value, fetches it into a buffer of that size, and
 * starts over when the file changes between the two calls. A look-up without a result is examined
 * once more, to tell a missing key from a key that has no value.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

// Declared ahead because kVerb stores run as its entry point and is defined before the body.
int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "get", "print the value of a key in a key=value file",
    "usage: quonctl get [--last] [--json|--format=sh] FILE KEY\n"
    "  Prints the value of KEY from the first line that sets it (--last: the\n"
    "  last such line). An empty value (KEY=\"\", or blanks after the '=')\n"
    "  prints an empty line. Exit 1 when no line has KEY (\"key not found\")\n"
    "  or the deciding line has no value (\"no value\": it ends at its '=',\n"
    "  or has none). --format=sh prints KEY='VALUE', a line a POSIX shell can\n"
    "  eval (a KEY that is no shell name is reported instead, exit 1). FILE \"-\"\n"
    "  reads standard input.\n"
    "  JSON: {\"file\":FILE,\"key\":KEY,\"value\":VALUE}\n",
    run};
const quonctl::Registrar kReg(kVerb);

int run(const std::vector<std::string> &args) {
  bool last = false, json = false;
  std::string format;
  quonctl::Options o(kVerb, args);
  o.flag("--last", &last).json(&json).value("--format", &format);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  if (!format.empty() && format != "sh") return quonctl::usage_error(kVerb, "--format takes sh");
  if (!format.empty() && json) return quonctl::usage_error(kVerb, "--json and --format=sh exclude each other");
  if (o.operands.size() < 2) return quonctl::missing(kVerb, o.operands.empty() ? "FILE KEY" : "KEY");
  if (o.operands.size() != 2) return quonctl::usage_error(kVerb, "expected FILE and KEY");
  const bool sh = !format.empty();
  // Checked before the file is opened: with --format=sh a key such as a.b is reported even when
  // FILE does not exist.
  if (sh && !quonctl::shell_name(o.operands[1]))
    return quonctl::fail_because("get " + o.operands[0], "key '" + o.operands[1] + "' is no shell name");
  const std::string &file = o.operands[0], &key = o.operands[1];
  quonctl::InputFile in;
  if (!in.open("get", file)) return quonctl::kFailed;
  // The same flags go to the measuring call, the state query and the fetch, so that they judge the
  // same line of the file.
  const int flags = last ? LINE_MATCH_ALL : 0;
  const std::string what = "get " + file + " " + key;

  // Ask for the length, then fetch; retry if the file grew in between.
  for (;;) {
    quonctl::before_call();
    // A null buffer of size 0 asks for the length alone. The length counts the terminating NUL:
    // the value abc gives 4 and an empty value 1, which leaves 0 free to mean that there is
    // nothing to print.
    const int need = QLIBCFileGetKeyValue(in.path(), key.c_str(), nullptr, 0, flags);
    if (need == 0) {
      // The code says "not found" for a line that has the key but no value
      // too; the look-up's own record is the one reported.
      const int code = QLIBCErrGet(), line = QLIBCErrorGetLine();
      const char *unit = QLIBCErrorGetFile();
      const int state = QUONFileKeyState(in.path(), key.c_str(), flags);
      if (state == QUON_KEY_VALUE) continue;  // a value came in between
      // The state query ran after the failed look-up, so the saved record is put back before one
      // of the messages below is made from it.
      QLIBCErrSetEx(code, unit, line);
      if (state == QUON_KEY_NO_VALUE) return quonctl::fail(what, "no value: the line of " + key + " ends at '='");
      if (state == QUON_KEY_NO_EQUALS) return quonctl::fail(what, "no value: the line of " + key + " has no '='");
    }
    // A 0 gets this far when the state names neither of the two no-value cases, as for a key that
    // is not there. Negative lengths are plain failures.
    if (need <= 0) return quonctl::fail(what);
    std::string value(static_cast<size_t>(need), '\0');
    quonctl::before_call();
    const int got = QLIBCFileGetKeyValue(in.path(), key.c_str(), value.data(), need, flags);
    if (got < 0 && QLIBCErrGet() == ERR_BUFFER_TOO_SMALL) continue;
    if (got <= 0) return quonctl::fail(what);
    // Drops the NUL that got includes: 4 for abc becomes a string of 3 bytes.
    value.resize(static_cast<size_t>(got - 1));
    if (json)
      std::printf("{\"file\":%s,\"key\":%s,\"value\":%s}\n", quonctl::json_string(file).c_str(),
                  quonctl::json_string(key).c_str(), quonctl::json_string(value).c_str());
    else if (sh)
      std::printf("%s=%s\n", key.c_str(), quonctl::sh_quote(value).c_str());
    else
      std::printf("%s\n", value.c_str());
    return quonctl::kOk;
  }
}

}  // namespace
