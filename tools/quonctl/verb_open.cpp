/*
 * Reads sealed text from standard input, has the library open it into a buffer sized from the
 * input, and prints the result as plain text or as a JSON string.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "open", "open sealed text from standard input",
    "usage: quonctl open [--json] < SEALED\n"
    "  Opens the sealed text on standard input (one final line break dropped)\n"
    "  and prints the plain text on one line.\n"
    "  JSON: TEXT, the plain text as one string.\n",
    run};
const quonctl::Registrar kReg(kVerb);

int run(const std::vector<std::string> &args) {
  bool json = false;
  if (int st = quonctl::json_only(kVerb, args, &json); st != quonctl::kContinue) return st;
  std::string sealed;
  if (!quonctl::read_stdin_text("open", sealed)) return quonctl::kFailed;
  // Four Base64 characters hold at most three bytes, and one more byte is for the terminator: 8
  // characters give a buffer of 7.
  std::vector<char> out(sealed.size() / 4 * 3 + 1);
  quonctl::before_call();
  if (QLIBCCryptSzDecrypt(sealed.c_str(), out.data(), out.size()) == nullptr) return quonctl::fail("open");
  std::printf("%s\n", json ? quonctl::json_string(out.data()).c_str() : out.data());
  return quonctl::kOk;
}

}  // namespace
