#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args, bool json);

const quonctl::Verb kVerb{
    "open", "open sealed text from standard input",
    "usage: quonctl open [--json] < SEALED\n"
    "  Opens the sealed text on standard input (one final line break dropped)\n"
    "  and prints the plain text on one line.\n",
    run};
const quonctl::Registrar kReg(kVerb);

int run(const std::vector<std::string> &args, bool json) {
  if (!args.empty()) return quonctl::usage_error(kVerb, "no arguments expected");
  std::string sealed;
  if (!quonctl::read_stdin_text("open", sealed)) return quonctl::kFailed;
  std::vector<char> out(sealed.size() / 4 * 3 + 1);
  if (QLIBCCryptSzDecrypt(sealed.c_str(), out.data(), out.size()) == nullptr) return quonctl::fail("open");
  std::printf("%s\n", json ? quonctl::json_string(out.data()).c_str() : out.data());
  return quonctl::kOk;
}

}  // namespace
