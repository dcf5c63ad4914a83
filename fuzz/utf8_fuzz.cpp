// Outside bytes as UTF-8 and as code-page text: the well-formedness test,
// counting, the forward step, upper-casing, NFC, comparison and the
// conversions agree with one another, never read past the terminating NUL
// and never write past the buffer size they are given. The first byte picks
// the code page; the rest, up to a NUL, is the text (the second text of a
// comparison follows that NUL).
#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.hpp"

namespace {

// A terminated copy on the heap of exactly its own size, so that reading
// past the NUL is an out-of-bounds read for the sanitizer.
std::vector<char> terminated(const std::string &s) {
  std::vector<char> v(s.begin(), s.end());
  v.push_back('\0');
  return v;
}

void check(bool ok) {
  if (!ok) std::abort();
}

// The copy-if-fits rule with buffers of exactly the measured size and one
// byte less; returns the result (empty when the call measured a failure).
template <class F>
std::string fetch(F &&call, int *len) {
  *len = call(nullptr, 0);
  if (*len < 0) return {};
  std::vector<char> out(static_cast<size_t>(*len) + 1, 'x');
  check(call(out.data(), *len + 1) == *len);
  check(out[static_cast<size_t>(*len)] == '\0');
  std::string result(out.data(), static_cast<size_t>(*len));
  if (*len > 0) {
    std::vector<char> tight(static_cast<size_t>(*len), 'x');
    check(call(tight.data(), *len) == *len);
    check(tight[0] == '\0');  // never truncated
  }
  return result;
}

// Steps of one character from the start to the NUL: each moves forward and
// stays inside; their number is returned.
int walk(const char *p, size_t len) {
  const char *q = p;
  int steps = 0;
  while (*q != '\0') {
    const char *r = QLIBCUnicodeUTF8ForwardNChar(q, 1);
    check(r > q && r <= p + len);
    q = r;
    ++steps;
  }
  if (steps > 0) check(QLIBCUnicodeUTF8ForwardNChar(p, steps) == p + len);
  return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const unsigned id = data[0] % QUON_CODEPAGE_COUNT;
  const auto parts = quon_fuzz::split(data + 1, size - 1, size);
  const std::vector<char> textBuf = terminated(parts.head);
  const std::vector<char> otherBuf = terminated(std::string(parts.tail.c_str()));
  const char *text = textBuf.data();
  const char *other = otherBuf.data();
  const size_t len = parts.head.size();

  // Strictly well-formed (ICU's reading) implies the bit-pattern test, one
  // forward step per code point, and success of every UTF-8 operation.
  const int count = QLIBCUnicodeUTF8StrCountChar(text);
  const int steps = walk(text, len);
  const bool wellFormed = count >= 0;
  if (wellFormed) {
    check(QLIBCUnicodeIsUTF8(text) == 1);
    check(steps == count);
  } else {
    check(QLIBCErrGet() == ERR_UNICODE);
  }

  int L = 0;
  const std::string upper =
      fetch([&](char *o, int cb) { return QLIBCUnicodeUTF8StrUpper(text, o, cb); }, &L);
  check((L >= 0) == wellFormed);
  if (wellFormed) check(QLIBCUnicodeUTF8StrCountChar(upper.c_str()) >= 0);

  // NFC: at most three units per unit, each at most three bytes.
  std::vector<char> nfc(9 * len + 2), again(9 * len + 2);
  const int cbNfc = static_cast<int>(nfc.size());
  const int rc = QLIBCUnicodeUTF8StrNormalize(text, nfc.data(), cbNfc);
  check((rc == 0) == wellFormed);
  if (rc == 0) {
    check(QLIBCUnicodeUTF8StrNormalize(nfc.data(), again.data(), cbNfc) == 0);
    check(std::strcmp(nfc.data(), again.data()) == 0);  // NFC is idempotent
  } else {
    check(QLIBCErrGet() == ERR_BAD_PARAMETER);
  }

  // Comparisons: -2 exactly when a side is ill-formed, else antisymmetric.
  const bool otherWellFormed = QLIBCUnicodeUTF8StrCountChar(other) >= 0;
  const int ab = QLIBCUnicodeUTF8StrCmp(text, other), ba = QLIBCUnicodeUTF8StrCmp(other, text);
  const int cab = QLIBCUnicodeUTF8StrCaseCmp(text, other), cba = QLIBCUnicodeUTF8StrCaseCmp(other, text);
  if (wellFormed && otherWellFormed) {
    check(ab >= -1 && ab <= 1 && ab == -ba);
    check(cab >= -1 && cab <= 1 && cab == -cba);
    check(QLIBCUnicodeUTF8StrCmp(text, text) == 0 && QLIBCUnicodeUTF8StrCaseCmp(text, text) == 0);
  } else {
    check(ab == -2 && ba == -2 && cab == -2 && cba == -2);
  }

  // UTF-8 to the chosen code page: fails exactly for ill-formed text (the
  // UTF-8 id passes any bytes through).
  const std::string cp = fetch([&](char *o, int cb) { return QLIBCUnicodeStrUTF8ToCP(id, text, o, cb); }, &L);
  check(id == 0 ? L == static_cast<int>(len) : (L >= 0) == wellFormed);
  if (id == 1 && L > 0) {
    // UTF-16 is lossless: back through the byte-order-mark reader.
    std::string units = cp;
    units.append(2, '\0');
    int back = 0;
    const std::string utf8 =
        fetch([&](char *o, int cb) { return QLIBCUnicodeStrUTF16ToUTF8(units.data(), o, cb); }, &back);
    check(utf8 == parts.head);
  } else if (id != 1 && L >= 0) {
    const std::vector<char> cpBuf = terminated(cp);
    int back = 0;
    fetch([&](char *o, int cb) { return QLIBCUnicodeStrCPToUTF8(id, cpBuf.data(), o, cb); }, &back);
    check(back >= 0);
  }

  // The same bytes as text of the code page: anything it gives is UTF-8.
  if (id != 1) {
    const std::string utf8 = fetch([&](char *o, int cb) { return QLIBCUnicodeStrCPToUTF8(id, text, o, cb); }, &L);
    if (L >= 0 && id != 0) check(QLIBCUnicodeUTF8StrCountChar(utf8.c_str()) >= 0);
  }

  // The whole input as UTF-16 behind a byte-order mark, ended by a zero unit.
  std::string units(reinterpret_cast<const char *>(data + 1), size - 1);
  if (units.size() % 2 != 0) units.pop_back();
  units.insert(0, (data[0] & 0x80) != 0 ? "\xFE\xFF" : "\xFF\xFE", 2);
  units.append(2, '\0');
  const std::vector<char> unitBuf(units.begin(), units.end());
  const std::string fromUnits =
      fetch([&](char *o, int cb) { return QLIBCUnicodeStrUTF16ToUTF8(unitBuf.data(), o, cb); }, &L);
  if (L >= 0) check(QLIBCUnicodeUTF8StrCountChar(fromUnits.c_str()) >= 0);
  return 0;
}
