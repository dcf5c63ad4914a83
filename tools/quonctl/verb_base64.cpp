#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args, bool json);

const quonctl::Verb kVerb{
    "base64", "Base64-encode or decode standard input",
    "usage: quonctl base64 [--json] [-d] < DATA\n"
    "  Encodes standard input as one line of Base64 (standard alphabet, \"=\"\n"
    "  padding; --json: as a JSON string). With -d decodes it (one final line\n"
    "  break dropped; any other character outside the alphabet fails after the\n"
    "  bytes before it are written) and writes the bytes.\n",
    run};
const quonctl::Registrar kReg(kVerb);

// Encoded in pieces of whole groups: the library counts in 32-bit sizes.
constexpr size_t kPiece = 3 * 16384;

int encode(const std::string &data, bool json) {
  std::vector<char> text(kPiece / 3 * 4 + 1);
  if (json) std::fputc('"', stdout);  // the alphabet needs no escapes
  for (size_t at = 0; at < data.size(); at += kPiece) {
    const size_t n = data.size() - at < kPiece ? data.size() - at : kPiece;
    QLIBCBase64SzEncodeFull(data.data() + at, static_cast<int>(n), text.data(),
                            static_cast<int>(text.size()), 0);
    std::fputs(text.data(), stdout);
  }
  std::fputs(json ? "\"\n" : "\n", stdout);
  return quonctl::kOk;
}

int decode(std::string text) {
  quonctl::drop_final_newline(text);
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  size_t n = bytes.size();
  const int whole = QLIBCBase64Decode(text.data(), text.size(), bytes.data(), &n);
  std::fwrite(bytes.data(), 1, n, stdout);
  if (!whole) {
    std::fflush(stdout);
    std::fprintf(stderr, "quonctl: base64: invalid Base64 after %zu bytes\n", n);
    return quonctl::kFailed;
  }
  return quonctl::kOk;
}

int run(const std::vector<std::string> &args, bool json) {
  const bool dec = args.size() == 1 && args[0] == "-d";
  if (!args.empty() && !dec) return quonctl::usage_error(kVerb, "the only option is -d");
  if (dec && json) return quonctl::usage_error(kVerb, "-d writes bytes, not JSON");
  std::string in;
  if (!quonctl::read_stdin(in)) return quonctl::kFailed;
  return dec ? decode(std::move(in)) : encode(in, json);
}

}  // namespace
