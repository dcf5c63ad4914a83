/*
 * Reads text from standard input, has the library seal it into a buffer sized beforehand, and
 * prints the sealed text plainly or as a JSON string.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "seal", "seal the text on standard input",
    "usage: quonctl seal [--json] < TEXT\n"
    "  Seals standard input (one final line break dropped; no zero bytes) with\n"
    "  the library's rotor and prints the sealed text, Base64, on one line.\n"
    "  JSON: TEXT, the sealed text as one string.\n",
    run};
const quonctl::Registrar kReg(kVerb);

int run(const std::vector<std::string> &args) {
  bool json = false;
  if (int st = quonctl::json_only(kVerb, args, &json); st != quonctl::kContinue) return st;
  std::string text;
  if (!quonctl::read_stdin_text("seal", text)) return quonctl::kFailed;
  // Base64 writes four characters for every group of three bytes, counting an incomplete last
  // group as full, and one byte is added for the terminator: 5 bytes of text need 4 * 2 + 1 = 9.
  std::vector<char> out(4 * ((text.size() + 2) / 3) + 1);
  quonctl::before_call();
  if (QLIBCCryptSzEncrypt(text.c_str(), out.data(), out.size()) == nullptr) return quonctl::fail("seal");
  std::printf("%s\n", json ? quonctl::json_string(out.data()).c_str() : out.data());
  return quonctl::kOk;
}

}  // namespace
