/*
 * Turns standard input into Base64 or back. run settles all the options before it reads, then
 * hands the whole input to encode or decode. Both build their result in memory: encode prints it
 * as a JSON string, one line or wrapped lines, while decode writes raw bytes and reports bad text
 * after them.
 */
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "base64", "Base64-encode or decode standard input",
    "usage: quonctl base64 [-w COLS] [--json] < DATA\n"
    "       quonctl base64 -d < TEXT\n"
    "  Encodes standard input as Base64 (standard alphabet, \"=\" padding) on one\n"
    "  line, or in lines of COLS characters with -w COLS (0: one line). With -d\n"
    "  decodes it, ignoring line breaks and other white space; any other\n"
    "  character outside the alphabet fails after the bytes before it are\n"
    "  written.\n"
    "  JSON: TEXT, the encoded text as one string (encoding only).\n",
    run};
const quonctl::Registrar kReg(kVerb);

// Encoded in pieces of whole groups: the library counts in 32-bit sizes.
constexpr size_t kPiece = 3 * 16384;

int encode(const std::string &data, bool json, size_t cols) {
  // Four characters for every three bytes, plus one for the terminator that the append below
  // relies on: 49152 / 3 * 4 + 1 = 65537.
  std::vector<char> piece(kPiece / 3 * 4 + 1);
  std::string text;
  for (size_t at = 0; at < data.size(); at += kPiece) {
    // Only the last piece can be short, so padding appears nowhere but at the end and the pieces
    // join into one text: 100000 bytes go as 49152, 49152 and 1696.
    const size_t n = data.size() - at < kPiece ? data.size() - at : kPiece;
    QLIBCBase64SzEncodeFull(data.data() + at, static_cast<int>(n), piece.data(), static_cast<int>(piece.size()), 0);
    text += piece.data();
  }
  if (json) {
    std::printf("\"%s\"\n", text.c_str());  // the alphabet needs no escapes
    return quonctl::kOk;
  }
  // Must be handled before the loop below, which would not advance with a step of 0.
  if (cols == 0) {
    std::printf("%s\n", text.c_str());
    return quonctl::kOk;
  }
  // With cols 5, eight characters print as lines of 5 and 3. Empty input prints no line here, but
  // an empty one when cols is 0.
  for (size_t at = 0; at < text.size(); at += cols)
    std::printf("%.*s\n", static_cast<int>(std::min(cols, text.size() - at)), text.data() + at);
  return quonctl::kOk;
}

int decode(const std::string &input) {
  std::string text;
  text.reserve(input.size());
  for (char c : input)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') text.push_back(c);
  // The extra three bytes cover an incomplete last group and keep the buffer from being empty: 10
  // characters get 10 / 4 * 3 + 3 = 9.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  // Goes in as the capacity and comes back as the number of bytes decoded.
  size_t n = bytes.size();
  const int whole = QLIBCBase64Decode(text.data(), text.size(), bytes.data(), &n);
  std::fwrite(bytes.data(), 1, n, stdout);
  if (!whole) {
    std::fflush(stdout);
    return quonctl::fail_because("base64 -d", "invalid Base64 after " + std::to_string(n) + " bytes");
  }
  return quonctl::kOk;
}

int run(const std::vector<std::string> &args) {
  bool dec = false, json = false;
  std::string wrap;
  quonctl::Options o(kVerb, args);
  o.flag("-d", &dec).flag("--decode", &dec).value("-w", &wrap).value("--wrap", &wrap).json(&json);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  if (!o.operands.empty()) return quonctl::usage_error(kVerb, "reads standard input only");
  long cols = 0;
  // The INT_MAX bound lets encode narrow a line length to the int that printf takes as a
  // precision.
  if (!wrap.empty() && !quonctl::parse_number(wrap, 0, INT_MAX, &cols))
    return quonctl::usage_error(kVerb, "bad -w " + wrap);
  if (dec && json) return quonctl::usage_error(kVerb, "-d writes bytes, not JSON");
  // Tests the option's text, not cols, so that "-d -w 0" is refused too.
  if (dec && !wrap.empty()) return quonctl::usage_error(kVerb, "-w is for encoding");
  std::string in;
  if (!quonctl::read_stdin(in)) return quonctl::kFailed;
  return dec ? decode(in) : encode(in, json, static_cast<size_t>(cols));
}

}  // namespace
