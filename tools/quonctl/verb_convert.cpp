#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quoncore.h>

#include "quonctl.hpp"

namespace {

int run(const std::vector<std::string> &args);

const quonctl::Verb kVerb{
    "convert", "convert standard input between code pages",
    "usage: quonctl convert [--replace] --from PAGE --to PAGE\n"
    "  Reads standard input as text in code page PAGE and writes it to standard\n"
    "  output in the other. PAGE is an identifier (0 UTF-8, 1 UTF-16 whose\n"
    "  input begins with a byte-order mark, 2-21 Windows code pages, 22-41\n"
    "  their Macintosh counterparts) or a name: \"windows-1252\", \"cp932\",\n"
    "  \"macintosh\", \"utf-8\" or a converter name; quonctl codepage --list shows\n"
    "  them all. The input ends at its first NUL (UTF-16: zero unit).\n"
    "  Malformed input (invalid UTF-8, a lone UTF-16 surrogate or odd trailing\n"
    "  byte, bytes the source code page does not define) fails with exit 1. So\n"
    "  does a character that the target code page cannot hold exactly: the\n"
    "  message names the first one and its offset in the input (bytes for\n"
    "  UTF-8 and UTF-16 input, characters otherwise), unless --replace asks\n"
    "  for the code page's substitution character instead.\n",
    run};
const quonctl::Registrar kReg(kVerb);

std::string page_name(unsigned id) {
  return std::to_string(id) + " (" + QUONCodePageCharset(static_cast<int>(id)) + ")";
}

// Measure, then fetch: the copy-if-fits functions never truncate.
template <class F>
bool fetch(F &&call, std::string *out) {
  quonctl::before_call();
  // A null buffer of size 0 asks for the length without the terminator. call runs twice and must
  // give the same length both times: for 5 bytes, need is 5, the buffer has 6, and the final
  // resize drops the terminator.
  int need = call(nullptr, 0);
  if (need < 0) return false;
  out->assign(static_cast<size_t>(need) + 1, '\0');
  if (call(out->data(), need + 1) != need) return false;
  out->resize(static_cast<size_t>(need));
  return true;
}

// The code point of the valid UTF-8 sequence of length n at s[i].
unsigned code_point(const std::string &s, size_t i, size_t n) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (n == 1) return b(0);
  // The mask strips the length bits from the lead byte. For E2 82 AC, n is 3 and the mask 0x0F: cp
  // goes from 0x2 to 0x82 to 0x20AC.
  unsigned cp = b(0) & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(k) & 0x3F);
  return cp;
}

// Length in bytes of the sequence at s[i], with 0 for a malformed one; i must be inside s.
size_t sequence(const std::string &s, size_t i) {
  return static_cast<unsigned char>(s[i]) < 0x80 ? 1 : quonctl::utf8_sequence(s, i);
}

// Counts matches that do not overlap. what must not be empty, or the search would find the same
// place forever.
size_t count_of(const std::string &s, const std::string &what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// Offset of the first malformed UTF-8 sequence, or npos.
size_t bad_utf8(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = sequence(s, i);
    if (n == 0) return i;
    i += n;
  }
  return std::string::npos;
}

// UTF-16 input (after its mark) must pair every surrogate; text of the
// problem, or empty.
std::string bad_utf16(const std::string &in, bool bigEndian) {
  // The whole input is measured first, so an odd last byte is refused even when a zero unit comes
  // before it.
  if (in.size() % 2 != 0) return "odd trailing byte at byte offset " + std::to_string(in.size() - 1);
  const auto unit = [&](size_t at) {
    const unsigned a = static_cast<unsigned char>(in[at]), b = static_cast<unsigned char>(in[at + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  // Begins after the two bytes of the mark, which the caller has already found.
  for (size_t at = 2; at + 1 < in.size(); at += 2) {
    const unsigned u = unit(at);
    if (u == 0) break;  // the text ends here
    if (u >= 0xDC00 && u <= 0xDFFF) return "lone surrogate at byte offset " + std::to_string(at);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // The bounds test has to come first: it keeps unit from reading past the end when a high
      // surrogate is the last unit.
      if (at + 3 >= in.size() || unit(at + 2) < 0xDC00 || unit(at + 2) > 0xDFFF)
        return "lone surrogate at byte offset " + std::to_string(at);
      // Together with the loop's own step this passes over the whole pair: from one at offset 2
      // the walk goes on at 6.
      at += 2;
    }
  }
  return {};
}

int run(const std::vector<std::string> &args) {
  std::string fromText, toText;
  bool replace = false;
  quonctl::Options o(kVerb, args);
  o.value("--from", &fromText).value("--to", &toText).flag("--replace", &replace);
  if (int st = o.parse(); st != quonctl::kContinue) return st;
  if (!o.operands.empty()) return quonctl::usage_error(kVerb, "unexpected operand " + o.operands[0]);
  if (fromText.empty() || toText.empty()) return quonctl::usage_error(kVerb, "expected --from PAGE and --to PAGE");
  unsigned from = 0, to = 0;
  if (!quonctl::code_page_id(fromText, &from)) return quonctl::usage_error(kVerb, "unknown code page " + fromText);
  if (!quonctl::code_page_id(toText, &to)) return quonctl::usage_error(kVerb, "unknown code page " + toText);

  std::string input;
  if (!quonctl::read_stdin(input)) return quonctl::kFailed;
  const std::string what = "convert";
  std::string utf8;
  if (from == 0) {
    // Cuts at the first NUL before validation, so bytes after it are neither checked nor
    // converted.
    input.resize(input.find('\0') == std::string::npos ? input.size() : input.find('\0'));
    if (const size_t at = bad_utf8(input); at != std::string::npos)
      return quonctl::fail_because(what, "malformed UTF-8 at byte offset " + std::to_string(at));
    utf8 = input;
  } else if (from == 1) {
    const bool le = input.size() >= 2 && input[0] == '\xFF' && input[1] == '\xFE';
    const bool be = input.size() >= 2 && input[0] == '\xFE' && input[1] == '\xFF';
    if (!le && !be) return quonctl::fail_because(what, "UTF-16 input must begin with a byte-order mark");
    if (const std::string bad = bad_utf16(input, be); !bad.empty())
      return quonctl::fail_because(what, "malformed UTF-16: " + bad);
    input.append(2, '\0');  // the zero unit that ends the text
    if (!fetch([&](char *out, int cb) { return QLIBCUnicodeStrUTF16ToUTF8(input.data(), out, cb); }, &utf8))
      return quonctl::fail(what + " from " + page_name(from));
  } else {
    if (!fetch([&](char *out, int cb) { return QLIBCUnicodeStrCPToUTF8(from, input.c_str(), out, cb); }, &utf8))
      return quonctl::fail(what + " from " + page_name(from));
    // Bytes the page does not define come out as a substitution character.
    const std::string text(input.c_str());
    // U+FFFD counts as a substitution wherever it appears, but 0x1A may be in the input itself, so
    // only a surplus counts: one in the input and two in the result means that a byte was
    // undefined.
    if (count_of(utf8, "\xEF\xBF\xBD") > 0 || count_of(utf8, "\x1A") > count_of(text, "\x1A"))
      return quonctl::fail_because(what, "input is not valid text in code page " + page_name(from));
  }

  std::string output;
  if (to == 0) {
    output = utf8;
  } else if (!fetch([&](char *out, int cb) { return QLIBCUnicodeStrUTF8ToCP(to, utf8.c_str(), out, cb); },
                    &output)) {
    return quonctl::fail(what + " to " + page_name(to));
  }
  // UTF-8 and UTF-16 can hold every character, so only the other targets need the way back.
  if (to >= 2 && !replace) {
    // Whatever does not come back as it went has no exact mapping.
    std::string back;
    if (!fetch([&](char *out, int cb) { return QLIBCUnicodeStrCPToUTF8(to, output.c_str(), out, cb); }, &back))
      return quonctl::fail(what + " to " + page_name(to));
    // i and j are byte positions in utf8 and back, which move separately; chars counts the
    // characters that matched.
    size_t i = 0, j = 0, chars = 0;
    while (i < utf8.size()) {
      // m is 0 once back has run out or is malformed at j, and either counts as a mismatch.
      const size_t n = sequence(utf8, i), m = j < back.size() ? sequence(back, j) : 0;
      if (m == 0 || utf8.compare(i, n, back, j, m) != 0) break;
      i += n, j += m, ++chars;
    }
    if (i < utf8.size()) {
      char cp[16];
      std::snprintf(cp, sizeof cp, "U+%04X", code_point(utf8, i, sequence(utf8, i)));
      // The offset in the input: bytes for UTF-8 and UTF-16, else characters.
      size_t utf16Units = 0;
      // Counts the UTF-16 units before the failing character; code points above 0xFFFF take a
      // surrogate pair, hence two.
      for (size_t k = 0; k < i; k += sequence(utf8, k)) utf16Units += code_point(utf8, k, sequence(utf8, k)) > 0xFFFF ? 2 : 1;
      // For UTF-16 the mark adds 2 bytes: after "a" and one character above 0xFFFF there are 3
      // units, so the offset is 2 + 2 * 3 = 8. Offsets count from 0, in characters as well.
      const std::string offset = from == 0   ? "byte offset " + std::to_string(i)
                                 : from == 1 ? "byte offset " + std::to_string(2 + 2 * utf16Units)
                                             : "character " + std::to_string(chars);
      return quonctl::fail_because(what, std::string("character ") + cp + " \"" + utf8.substr(i, sequence(utf8, i)) +
                                             "\" at " + offset + " has no mapping in code page " + page_name(to) +
                                             " (--replace substitutes it)");
    }
  }
  // fwrite may only fill the buffer, so a full disk can first show at fflush; both results are
  // needed to report a failed write.
  if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() || std::fflush(stdout) != 0)
    return quonctl::fail_because("convert", "standard output: write failed");
  return quonctl::kOk;
}

}  // namespace
