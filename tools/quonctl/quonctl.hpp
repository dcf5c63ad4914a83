// quonctl: the command-line face of the library. Each verb lives in its own
// verb_*.cpp and registers itself; main.cpp dispatches.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quoncore.h>

namespace quonctl {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2, kTimedOut = 124 };

struct Verb {
  const char *name;
  const char *summary;  // one line for the verb list
  const char *usage;    // full help text of the verb
  // args: everything after the verb name; the verb parses its own options.
  int (*run)(const std::vector<std::string> &args);
};

struct Registrar {
  explicit Registrar(const Verb &v);
};

const std::vector<const Verb *> &verbs();
const Verb *find_verb(std::string_view name);

// ---- options ----

// Returned by Options::parse when the verb goes on with its operands.
constexpr int kContinue = -1;

// The options of one verb, POSIX style: they come before the operands; the
// first operand or "--" ends them, so later words (values beginning with
// '-' among them) are operands. "-h"/"--help" print the verb's help. A long
// option's value follows it ("--lock NAME") or is joined with '='; short
// options may be grouped ("-xn", "-nw5").
class Options {
 public:
  Options(const Verb &v, const std::vector<std::string> &args, size_t from = 0);
  Options &flag(const char *name, bool *out);
  Options &value(const char *name, std::string *out);
  Options &json(bool *out) { return flag("--json", out); }
  // kContinue, or the status to exit with (0 after help, 2 on a usage error).
  int parse();
  std::vector<std::string> operands;

 private:
  struct OptionDef {
    const char *name;
    bool *flag;
    std::string *value;
  };
  const Verb &verb_;
  const std::vector<std::string> &args_;
  size_t from_;
  std::vector<OptionDef> defs_;
};

// Set by Options::parse when "--" came after the first operand, where it is
// an operand itself: a usage error then says where "--" belongs.
extern bool dash_dash_operand;
// Set by Options::parse to the first operand that is one of the verb's
// option names (given after an operand, so taken for an operand): a usage
// error then says that options come first.
extern std::string late_option;

// The options of a verb that takes --json and no operands (it reads
// standard input or nothing): kContinue, or the status to exit with.
int json_only(const Verb &v, const std::vector<std::string> &args, bool *json);

// A whole number in [min, max]; false for anything else.
bool parse_number(const std::string &text, long min, long max, long *out);
// Seconds as flock(1) takes them, fractions allowed ("5", "0.5", ".25"), in
// milliseconds rounded up, at most max; false for anything else.
bool parse_seconds_ms(const std::string &text, long max, long *ms);

// ---- errors ----

// Clears the error state and errno before a library call, so that what is
// there afterwards belongs to that call.
void before_call();

// Reports the library call that just failed: "quonctl: WHAT: REASON
// (ERR_NAME at unit:line)". REASON is the system's text for errno when the
// failure came from the system, else the code in words. Returns kFailed.
int fail(std::string_view what);
// The same with the tool's own words for the reason (it knows more than the
// code says); the ERR_* part still comes from the error state.
int fail(std::string_view what, std::string_view because);
// "quonctl: WHAT: REASON" for failures found by the tool itself.
int fail_because(std::string_view what, std::string_view reason);
// Prints a usage complaint and the verb's usage; returns kUsage.
int usage_error(const Verb &v, std::string_view complaint);
// "quonctl VERB: missing operand WHAT" and the synopsis; returns kUsage.
int missing(const Verb &v, std::string_view what);
// Prints one line "quonctl VERB: COMPLAINT" (an operand the verb cannot
// take, such as a pair no reader would give back); returns kUsage.
int refuse(const Verb &v, std::string_view complaint);
// Rejects --json for a verb form that has none.
int no_json(const Verb &v, bool json);

// Name ("ERR_KEY_NOT_FOUND") and words ("key not found") of an error code.
std::string err_name(int code);
std::string err_text(int code);

// ---- files ----

// Why a path that is neither a directory nor a regular file is refused: the
// library reads and rewrites regular files only.
extern const char kNotRegular[];

// A file a read-only verb reads. Missing, unreadable and directory paths and
// anything but a regular file are refused (message on stderr, without
// blocking on a FIFO) before the library sees them; a file that
// begins with a UTF-8 byte-order mark is handed to the library as a copy
// without it (the file itself is never changed).
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  ~InputFile();
  // false after printing "quonctl: WHAT PATH: reason" (nothing with
  // quiet). PATH "-" is standard input, read whole into a copy.
  bool open(std::string_view verb, const std::string &path, bool quiet = false);
  // The path to give the library.
  const char *path() const { return view_.empty() ? path_.c_str() : view_.c_str(); }

 private:
  std::string path_, view_;
  int copy_ = -1;
};

// For verbs that change a file, called once the edit's locks are held: a
// path that names a directory or anything but a regular file is refused
// (message on stderr, false); a missing file is allowed (callers create it
// or report it). *target is the path to give the library: FILE itself, or
// with follow the final target of a symbolic link FILE, reached under the
// protected-links rule (a refused link: message, false).
bool edit_target(std::string_view verb, const std::string &path, bool follow, std::string *target);

// Keys and values as the library's lists, for the batch edits.
struct PairLists {
  SzList *keys = nullptr, *values = nullptr;
  PairLists() = default;
  PairLists(const PairLists &) = delete;
  PairLists &operator=(const PairLists &) = delete;
  ~PairLists();
  // false (the error state says why) when memory ran out.
  bool fill(const std::vector<std::pair<std::string, std::string>> &pairs);
};

// ---- what the writers accept ----

// Why TEXT cannot be one line of a file; nullptr when it can.
const char *line_problem(const std::string &text);

// ---- lock names ----

// The bits of the named locks in a comma-separated list of lock names (a
// lock file's name without "lock_": quoninfo, pw, gr, ...); 0 when a name
// is unknown, which is then stored in *bad.
unsigned lock_bits(const std::string &names, std::string *bad);

// ---- output ----

// A JSON string literal of arbitrary bytes: valid UTF-8 passes through,
// every byte that is not part of a valid UTF-8 sequence becomes \u00XX
// (XX the byte), so the text is always valid UTF-8 JSON.
std::string json_string(std::string_view s);
// A word a POSIX shell reads back as exactly s: s in single quotes, each
// single quote inside written as '\''.
std::string sh_quote(std::string_view s);
// Whether s can be a shell variable's name: a letter or '_', then letters,
// digits and '_' (ASCII).
bool shell_name(std::string_view s);
// Length of the valid UTF-8 sequence that starts at s[i] (no overlong form,
// no surrogate, nothing above U+10FFFF), or 0.
size_t utf8_sequence(std::string_view s, size_t i);

// ---- standard input ----

// All of standard input into out; false (message on stderr) on a read error.
bool read_stdin(std::string &out);
// Drops one final "\n", the line break a shell pipeline adds.
void drop_final_newline(std::string &s);
// Standard input as one text: the final "\n" dropped, refused (message on
// stderr, false) when it holds a zero byte.
bool read_stdin_text(const char *verb, std::string &out);

}  // namespace quonctl

namespace quonctl {

// Locks held around an edit: named locks (QLIBCFileLock) and/or a lock file
// (QLIBCFileLockTimeByFile), exclusive, waiting up to a time limit; released
// when the object goes.
class EditLock {
 public:
  EditLock() = default;
  EditLock(const EditLock &) = delete;
  EditLock &operator=(const EditLock &) = delete;
  ~EditLock();
  // false after printing why (the error state names the failing lock).
  bool take(std::string_view what, unsigned namedBits, const std::string &lockFile, int seconds);

 private:
  unsigned bits_ = 0;
  int fd_ = -1;
};

// The lock options of the editing verbs: --lock NAMES, --lock-file PATH,
// --timeout SECONDS (default 5).
struct LockOptions {
  std::string names, file, timeout;
  void declare(Options &o) { o.value("--lock", &names).value("--lock-file", &file).value("--timeout", &timeout); }
  // kContinue, or kUsage after a complaint.
  int check(const Verb &v, unsigned *bits, int *seconds) const;
};

}  // namespace quonctl

namespace quonctl {

// ---- code pages ----

// An identifier given as a number (0-41) or by a name the library knows
// (QUONCodePageId: "windows-1252", "cp1252", "utf-8", "macintosh", a
// converter name with or without its "quon_" prefix). false when unknown.
bool code_page_id(const std::string &text, unsigned *id);

}  // namespace quonctl
