/*
 * Lists the keys of a key=value file in order of first appearance. The handler run reads the file
 * line by line, lets line_key split each line, and uses a set to spot repeats and a vector to keep
 * the order. Nothing is printed until the whole file has been read, so a read error never leaves
 * half a list on standard output.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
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
  if (o.operands.size() != 1) return quonctl::usage_error(kVerb, "expected FILE");
  const std::string &file = o.operands[0];
  quonctl::InputFile in;
  if (!in.open("keys", file)) return quonctl::kFailed;
  std::FILE *f = std::fopen(in.path(), "re");
  if (f == nullptr) return quonctl::fail_because("keys " + file, std::strerror(errno));
  std::vector<std::string> keys;
  // Each key's first line decides, as for get: a key whose first line has
  // no value is one get cannot return.
  std::set<std::string> seen;
  char *line = nullptr;
  size_t cap = 0;
  errno = 0;
  std::string key;
  bool hasValue = false;
  while (getline(&line, &cap, f) >= 0) {
    if (!quonctl::line_key(line, &key, &hasValue) && !key.empty()) continue;
    // The insertion succeeds only for the first line of a key, and that line is recorded even
    // without a value. If A first appears without a value and later as A=1, the second insertion
    // fails and A stays unlisted.
    if (seen.insert(key).second && hasValue) keys.push_back(key);
  }
  // getline returns -1 at the end of the file and on an error alike; the stream's error flag tells
  // them apart.
  const bool broken = std::ferror(f) != 0;
  // Saved before free and fclose, which may overwrite errno.
  const int readErr = errno;
  std::free(line);
  std::fclose(f);
  if (broken) return quonctl::fail_because("keys " + file, std::strerror(readErr));

  if (json) {
    std::printf("[");
    for (size_t i = 0; i < keys.size(); ++i)
      std::printf("%s%s", i ? "," : "", quonctl::json_string(keys[i]).c_str());
    std::printf("]\n");
  } else {
    for (const auto &k : keys) std::printf("%s\n", k.c_str());
  }
  return quonctl::kOk;
}

}  // namespace
