/*
 * Prints, searches and edits a text file by lines. With a single operand run prints the whole
 * file; otherwise the first operand is an operation, and what follows is parsed with the options
 * of that operation. An edit passes its checks in a fixed order: lock options, operand count, the
 * text to be written, the lock, the target. Just one library call then changes the file, and the
 * count it returns decides the exit status and the JSON.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "lines", "read or edit a text file line by line",
    "usage: quonctl lines [--json] FILE                 print every line\n"
    "       quonctl lines get [MATCH] [--json] FILE PATTERN   print the first matching line\n"
    "       quonctl lines add [MATCH] [--after] [LOCK] FILE PATTERN TEXT\n"
    "       quonctl lines append [LOCK] FILE TEXT       add TEXT as the last line\n"
    "       quonctl lines set [MATCH] [LOCK] FILE PATTERN TEXT\n"
    "       quonctl lines delete [MATCH] [LOCK] FILE PATTERN\n"
    "       quonctl lines remove [LOCK] FILE TEXT       drop every line equal to TEXT\n"
    "       quonctl lines comment|uncomment [LOCK] FILE TEXT\n"
    "       quonctl lines replace [LOCK] FILE OLD NEW   replace every occurrence\n"
    "  MATCH: --last (the last matching line), --prefix, --suffix, --caseless.\n"
    "  LOCK: [--lock NAME[,NAME...]] [--lock-file PATH] [--timeout SECONDS], as\n"
    "  for set; they are held before the file is read.\n"
    "  Comment lines never match a PATTERN. Edits replace the file whole; a\n"
    "  TEXT or NEW holding a line break is refused (exit 2, file untouched).\n"
    "  Readers ignore a leading UTF-8 byte-order mark.\n"
    "  JSON: lines [LINE,...]; get LINE; edits {\"changed\":COUNT}\n",
    run};
const quonctl::Registrar kReg(kVerb);

// Prints each line with a newline of its own, so a last line that lacks one in the file looks like
// the others. An empty file gives no output, or [] as JSON.
int print_all(const std::string &file, bool json) {
  quonctl::InputFile in;
  if (!in.open("lines", file)) return quonctl::kFailed;
  quonctl::before_call();
  SzList *l = QLIBCSzListAlloc(512);
  if (l == nullptr || QLIBCFileReadLines(in.path(), &l) != 0) {
    // Reported before the list is freed, while the error record is still the one the failed call
    // left.
    const int st = quonctl::fail("lines " + file);
    QLIBCSzListFree(l);
    return st;
  }
  if (json) std::printf("[");
  for (int i = 0; i < l->nItem; ++i) {
    std::string line = l->pszItem[i];
    // Takes off one newline at most; a carriage return before it stays part of the line.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (json) std::printf("%s%s", i ? "," : "", quonctl::json_string(line).c_str());
    else std::printf("%s\n", line.c_str());
  }
  if (json) std::printf("]\n");
  QLIBCSzListFree(l);
  return quonctl::kOk;
}

// Expects exactly FILE and PATTERN in a; run checks the count before it calls this.
int get(const std::vector<std::string> &a, int flags, bool json) {
  quonctl::InputFile in;
  if (!in.open("lines get", a[0])) return quonctl::kFailed;
  // Grow the buffer until the line fits.
  std::string buf(4096, '\0');
  int got;
  for (;;) {
    quonctl::before_call();
    got = QLIBCFileGetLine(in.path(), a[1].c_str(), buf.data(), static_cast<int>(buf.size()), flags);
    // Ends on a result, on an error other than a short buffer, or when the largest buffer was too
    // small as well. From 4096 bytes the size grows fourfold, and after 8 steps it is 2^28, the
    // last size tried, which still fits the int parameter.
    if (got >= 0 || QLIBCErrGet() != ERR_BUFFER_TOO_SMALL || buf.size() >= (1u << 28)) break;
    buf.resize(buf.size() * 4);
  }
  // 0 means that no line matched and is a failure like the negative results.
  if (got <= 0) return quonctl::fail("lines get " + a[0] + " " + a[1]);
  // got counts the NUL: for the line ab with its newline it is 4, the resize leaves 3 bytes and
  // the next step removes the newline.
  buf.resize(static_cast<size_t>(got - 1));
  if (!buf.empty() && buf.back() == '\n') buf.pop_back();
  if (json) std::printf("%s\n", quonctl::json_string(buf).c_str());
  else std::printf("%s\n", buf.c_str());
  return quonctl::kOk;
}

int run(const std::vector<std::string> &args) {
  bool json = false, last = false, prefix = false, suffix = false, caseless = false, after = false;
  quonctl::Options top(kVerb, args);
  top.json(&json);
  if (int st = top.parse(); st != quonctl::kContinue) return st;
  const auto &t = top.operands;
  if (t.empty()) return quonctl::missing(kVerb, "FILE or an operation");
  // A lone operand is a file name even when it spells an operation: "quonctl lines get" prints the
  // file named get.
  if (t.size() == 1) return print_all(t[0], json);
  const std::string op = t[0];
  const bool matching = op == "get" || op == "add" || op == "set" || op == "delete";
  // Parsing starts behind the operation word, so operand 0 is FILE from here on.
  quonctl::Options o(kVerb, t, 1);
  if (matching) o.flag("--last", &last).flag("--prefix", &prefix).flag("--suffix", &suffix).flag("--caseless", &caseless);
  if (op == "add") o.flag("--after", &after);
  const bool editing = op == "add" || op == "append" || op == "set" || op == "delete" || op == "remove" ||
                       op == "comment" || op == "uncomment" || op == "replace";
  quonctl::LockOptions lk;
  if (editing) lk.declare(o);
  o.json(&json);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  const int flags = (last ? LINE_MATCH_ALL : 0) | (prefix ? LINE_MATCH_PREFIX : 0) |
                    (suffix ? LINE_MATCH_SUFFIX : 0) | (caseless ? LINE_MATCH_CASELESS : 0) |
                    (after ? LINE_ADD_AFTER : 0);
  const auto &a = o.operands;
  unsigned bits = 0;
  int seconds = 5;
  if (editing)
    if (int st = lk.check(kVerb, &bits, &seconds); st != quonctl::kContinue) return st;
  if (op == "get" && a.size() == 2) return get(a, flags, json);
  // The text each edit writes: it must stay one line.
  const std::string *text = nullptr;
  // want stays 0 for an unknown operation and for a get with the wrong number of operands; both
  // end in the usage error below.
  size_t want = 0;
  // text is set only when the count is exact, so a[2] or a[1] is not read beyond the operands.
  // With any other count it stays null and one of the checks below returns.
  if (op == "add" || op == "set" || op == "replace") want = 3, text = a.size() == 3 ? &a[2] : nullptr;
  else if (op == "append") want = 2, text = a.size() == 2 ? &a[1] : nullptr;
  else if (op == "delete" || op == "remove" || op == "comment" || op == "uncomment") want = 2;
  if (want != 0 && a.size() < want) {
    // The operands the operation takes, the missing ones named.
    const std::vector<std::string> names =
        op == "add" || op == "set" ? std::vector<std::string>{"FILE", "PATTERN", "TEXT"}
        : op == "replace"          ? std::vector<std::string>{"FILE", "OLD", "NEW"}
        : op == "delete"           ? std::vector<std::string>{"FILE", "PATTERN"}
                                   : std::vector<std::string>{"FILE", "TEXT"};
    std::string what;
    // Starts at the first operand not given: "lines add F" has one of three, so the message names
    // PATTERN and TEXT.
    for (size_t i = a.size(); i < names.size(); ++i) what += (what.empty() ? "" : " ") + names[i];
    return quonctl::missing(kVerb, what);
  }
  if (want == 0 || a.size() != want) return quonctl::usage_error(kVerb, "unknown operation or wrong number of arguments");
  // Just the text to be written is tested, not the pattern or the old text. The test comes before
  // the lock, so a refused edit neither waits nor touches the file.
  if (text != nullptr)
    if (const char *p = quonctl::line_problem(*text))
      return quonctl::refuse(kVerb, std::string("TEXT ") + p + ": it would not stay one line");
  const char *file = a[0].c_str();
  // Lives until run returns, so that the check of the target and the edit both happen within its
  // scope.
  quonctl::EditLock lock;
  if (!lock.take("lines " + op + " " + a[0], bits, lk.file, seconds)) return quonctl::kFailed;
  std::string target;
  if (!quonctl::edit_target("lines " + op, a[0], false, &target)) return quonctl::kFailed;
  quonctl::before_call();
  int rc = -1;
  // Two operations share a call with another one: append is an add without a pattern, and delete
  // is a set whose new text is null. Both rely on null being distinct from an empty string, which
  // is a real pattern or text.
  if (op == "add") rc = QLIBCFileAddLine(file, a[1].c_str(), a[2].c_str(), flags);
  else if (op == "append") rc = QLIBCFileAddLine(file, nullptr, a[1].c_str(), LINE_ADD_AFTER);
  else if (op == "set") rc = QLIBCFileSetLine(file, a[1].c_str(), a[2].c_str(), flags);
  else if (op == "delete") rc = QLIBCFileSetLine(file, a[1].c_str(), nullptr, flags);
  else if (op == "remove") rc = QLIBCFileRemoveLine(file, a[1].c_str());
  else if (op == "replace") rc = QLIBCFileReplaceSubStr(file, a[1].c_str(), a[2].c_str());
  else rc = QLIBCFileLineComment(file, a[1].c_str(), op == "uncomment");
  // rc is the number of changes. An edit that found nothing to change returns 0 and fails, so the
  // exit status shows whether the file was altered.
  if (rc <= 0) return quonctl::fail("lines " + op + " " + a[0]);
  if (json) std::printf("{\"changed\":%d}\n", rc);
  return quonctl::kOk;
}

}  // namespace
