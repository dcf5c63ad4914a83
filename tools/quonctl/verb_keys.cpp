#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args, bool json);

const quonctl::Verb kVerb{
    "keys", "list the keys of a key=value file",
    "usage: quonctl keys [--json] FILE\n"
    "  Lists each key of FILE once, in the order of first appearance; comment\n"
    "  lines (first byte '#' or ';') are skipped.\n",
    run};
const quonctl::Registrar kReg(kVerb);

int run(const std::vector<std::string> &args, bool json) {
  if (args.size() != 1) return quonctl::usage_error(kVerb, "expected FILE");
  std::FILE *f = std::fopen(args[0].c_str(), "re");
  if (f == nullptr) {
    std::perror(("quonctl: keys " + args[0]).c_str());
    return quonctl::kFailed;
  }
  std::vector<std::string> keys;
  std::set<std::string> seen;
  char *line = nullptr;
  size_t cap = 0;
  while (getline(&line, &cap, f) >= 0) {
    if (line[0] == '#' || line[0] == ';') continue;
    // The library's own cursor and trim rule give the key as look-ups see it.
    char *cursor = line;
    char *piece = QLIBCStrTokIndex(&cursor, "=");
    if (piece == nullptr || QLIBCStrTrimSpace(piece, nullptr) <= 0) continue;
    if (seen.insert(piece).second) keys.emplace_back(piece);
  }
  std::free(line);
  std::fclose(f);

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
