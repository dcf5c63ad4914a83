// quonctl: the command-line face of the library. Each verb lives in its own
// verb_*.cpp and registers itself; main.cpp dispatches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quonctl {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

struct Verb {
  const char *name;
  const char *summary;  // one line for the verb list
  const char *usage;    // full --help text of the verb
  // args excludes the verb itself; options are already split off.
  int (*run)(const std::vector<std::string> &args, bool json);
};

struct Registrar {
  explicit Registrar(const Verb &v);
};

const std::vector<const Verb *> &verbs();

// Prints "quonctl: <what>: ERR_NAME (0xCODE) at unit:line" to stderr from the
// thread's error state; returns kFailed.
int fail(std::string_view what);
// Prints a usage complaint and the verb's usage; returns kUsage.
int usage_error(const Verb &v, std::string_view complaint);

// Symbolic name of an error code ("ERR_KEY_NOT_FOUND"), or "ERR_0x...".
std::string err_name(int code);
// The bits of the named locks in a comma-separated list of lock names (a
// lock file's name without "lock_": quoninfo, pw, gr, ...); 0 when a name
// is unknown, which is then stored in *bad.
unsigned lock_bits(const std::string &names, std::string *bad);

// A JSON string literal of arbitrary bytes.
std::string json_string(std::string_view s);

}  // namespace quonctl

namespace quonctl {

// All of standard input into out; false (message on stderr) on a read error.
bool read_stdin(std::string &out);
// Drops one final "\n", the line break a shell pipeline adds.
void drop_final_newline(std::string &s);
// Standard input as one text: the final "\n" dropped, refused (message on
// stderr, false) when it holds a zero byte.
bool read_stdin_text(const char *verb, std::string &out);

}  // namespace quonctl
