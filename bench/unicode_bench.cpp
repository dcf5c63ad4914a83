// The Unicode layer against calling ICU directly for the same work, in the
// same run: comparison, caseless comparison, upper-casing, NFC and
// code-page conversion, on a short text (a file name) and a long one.
#include <benchmark/benchmark.h>

#include <quoncore.h>
#include <unicode/ucasemap.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

namespace {

// Kind 0 gives the short text and any other value the long one. Both are built on first use and
// live until exit, so the returned reference stays valid. The benchmarks copy from it before their
// loops, which keeps the building out of the timing.
const std::string &text(int64_t kind) {
  // The literal is split before "e" because a hex escape takes every hex digit that follows:
  // unsplit, \x9F would swallow the e.
  static const std::string shortText = "R\xC3\xA9sum\xC3\xA9 Stra\xC3\x9F" "e 2024.txt";
  static const std::string longText = [] {
    // Whole sentences are appended, so the text overshoots the limit: 33 bytes each, 30 give 990,
    // and the 31st brings it to 1023.
    std::string s;
    while (s.size() < 1000) s += "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, caf\xC3\xA9 cr\xC3\xA8me. ";
    return s;
  }();
  return kind == 0 ? shortText : longText;
}
// The second operand differs only in its last character.
std::string other(int64_t kind) {
  std::string s = text(kind);
  // Overwriting one byte keeps the UTF-8 valid only because both texts end in ASCII: "2024.txt"
  // becomes "2024.txx", and the long text's final space becomes x. A text ending in a multi-byte
  // letter would be left with a broken sequence.
  s.back() = s.back() == 'x' ? 'y' : 'x';
  return s;
}

// One collator is shared by the direct comparison benchmarks. They fetch it before their loops so
// that opening it is not timed, and it is never closed.
UCollator *root() {
  static UCollator *c = [] {
    UErrorCode st = U_ZERO_ERROR;
    return ucol_open("", &st);
  }();
  return c;
}

void BM_Cmp_QLIBCUnicodeUTF8StrCmp(benchmark::State &state) {
  const std::string a = text(state.range(0)), b = other(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(QLIBCUnicodeUTF8StrCmp(a.c_str(), b.c_str()));
}
void BM_Cmp_IcuStrcollUTF8(benchmark::State &state) {
  const std::string a = text(state.range(0)), b = other(state.range(0));
  UCollator *c = root();
  for (auto _ : state) {
    // ICU calls return at once when handed a failed status, so a fresh one per iteration stops one
    // failure from turning the remaining iterations into empty calls.
    UErrorCode st = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucol_strcollUTF8(c, a.c_str(), -1, b.c_str(), -1, &st));
  }
}
// The same steps as the library, called directly: both sides to UTF-16,
// then the collator (what the layer adds over ICU, not what it prescribes).
void BM_Cmp_IcuFromUTF8Strcoll(benchmark::State &state) {
  const std::string a = text(state.range(0)), b = other(state.range(0));
  UCollator *c = root();
  // Allocated outside the loop. UTF-16 never needs more units than UTF-8 has bytes, so 4096 holds
  // the 1023-byte text with room to spare.
  std::vector<UChar> ua(4096), ub(4096);
  for (auto _ : state) {
    UErrorCode st = U_ZERO_ERROR;
    int32_t la = 0, lb = 0;
    u_strFromUTF8(ua.data(), 4096, &la, a.c_str(), -1, &st);
    u_strFromUTF8(ub.data(), 4096, &lb, b.c_str(), -1, &st);
    benchmark::DoNotOptimize(ucol_strcoll(c, ua.data(), la, ub.data(), lb));
  }
}
void BM_CaseCmp_QLIBCUnicodeUTF8StrCaseCmp(benchmark::State &state) {
  const std::string a = text(state.range(0)), b = other(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(QLIBCUnicodeUTF8StrCaseCmp(a.c_str(), b.c_str()));
}
// Directly: the same upper-case forms on the stack, then the collator.
void BM_CaseCmp_IcuUpperStrcoll(benchmark::State &state) {
  const std::string a = text(state.range(0)), b = other(state.range(0));
  UCollator *c = root();
  std::vector<UChar> ua(4096), ub(4096), xa(4096), xb(4096);
  for (auto _ : state) {
    UErrorCode st = U_ZERO_ERROR;
    int32_t la = 0, lb = 0;
    u_strFromUTF8(ua.data(), 4096, &la, a.c_str(), -1, &st);
    u_strFromUTF8(ub.data(), 4096, &lb, b.c_str(), -1, &st);
    // The length is taken again because upper-casing can lengthen the text: each sharp s becomes
    // SS, so the long text grows from 868 units to 899.
    la = u_strToUpper(xa.data(), 4096, ua.data(), la, "", &st);
    lb = u_strToUpper(xb.data(), 4096, ub.data(), lb, "", &st);
    benchmark::DoNotOptimize(ucol_strcoll(c, xa.data(), la, xb.data(), lb));
  }
}

void BM_Upper_QLIBCUnicodeUTF8StrUpper(benchmark::State &state) {
  const std::string a = text(state.range(0));
  std::vector<char> out(4096);
  for (auto _ : state) benchmark::DoNotOptimize(QLIBCUnicodeUTF8StrUpper(a.c_str(), out.data(), 4096));
}
void BM_Upper_IcuCaseMap(benchmark::State &state) {
  const std::string a = text(state.range(0));
  std::vector<char> out(4096);
  UErrorCode st = U_ZERO_ERROR;
  // Opened once and reused, so the loop times the mapping and not the set-up.
  UCaseMap *cm = ucasemap_open("", 0, &st);
  for (auto _ : state) {
    st = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucasemap_utf8ToUpper(cm, out.data(), 4096, a.c_str(), -1, &st));
  }
  ucasemap_close(cm);
}

// The output sized as a caller sizes it for its text: the library fills
// all of it with zeros first, which a 4 KiB buffer would make the cost.
void BM_Nfc_QLIBCUnicodeUTF8StrNormalize(benchmark::State &state) {
  const std::string a = text(state.range(0));
  // NFC can grow UTF-8 text to at most three times its size, and one byte more holds the
  // terminator: 25 bytes give 76, 1023 give 3070.
  const int cb = static_cast<int>(3 * a.size() + 1);
  std::vector<char> out(static_cast<size_t>(cb));
  for (auto _ : state) benchmark::DoNotOptimize(QLIBCUnicodeUTF8StrNormalize(a.c_str(), out.data(), cb));
}
void BM_Nfc_IcuNormalize(benchmark::State &state) {
  const std::string a = text(state.range(0));
  const int cb = static_cast<int>(3 * a.size() + 1);
  std::vector<UChar> u(4096), v(4096);
  std::vector<char> out(static_cast<size_t>(cb));
  UErrorCode st = U_ZERO_ERROR;
  // This instance belongs to ICU and must not be closed, hence no matching close at the end.
  const UNormalizer2 *n = unorm2_getNFCInstance(&st);
  for (auto _ : state) {
    st = U_ZERO_ERROR;
    int32_t lu = 0, lo = 0;
    u_strFromUTF8(u.data(), 4096, &lu, a.c_str(), -1, &st);
    // The normalizer needs separate source and destination buffers, hence u and v. The accented
    // letters are already precomposed, so this measures text that comes out unchanged.
    int32_t lv = unorm2_normalize(n, u.data(), lu, v.data(), 4096, &st);
    u_strToUTF8(out.data(), cb, &lo, v.data(), lv, &st);
    benchmark::DoNotOptimize(lo);
  }
}

// UTF-8 to Windows Western and back.
void BM_ToCodePage_QLIBCUnicodeStrUTF8ToCP(benchmark::State &state) {
  const std::string a = text(state.range(0));
  std::vector<char> out(4096);
  for (auto _ : state) benchmark::DoNotOptimize(QLIBCUnicodeStrUTF8ToCP(17, a.c_str(), out.data(), 4096));
}
void BM_ToCodePage_IcuFromUChars(benchmark::State &state) {
  const std::string a = text(state.range(0));
  std::vector<UChar> u(4096);
  std::vector<char> out(4096);
  UErrorCode st = U_ZERO_ERROR;
  // One converter serves all iterations, since ucnv_fromUChars resets it before converting.
  UConverter *cnv = ucnv_open("windows-1252", &st);
  for (auto _ : state) {
    st = U_ZERO_ERROR;
    int32_t lu = 0;
    u_strFromUTF8(u.data(), 4096, &lu, a.c_str(), -1, &st);
    benchmark::DoNotOptimize(ucnv_fromUChars(cnv, out.data(), 4096, u.data(), lu, &st));
  }
  ucnv_close(cnv);
}
// Prepares the input for both decoding benchmarks, so they read identical bytes. It encodes
// through the library with the same 17 that the library's decoding call passes; a result of zero
// or less yields an empty string.
std::string in_1252(int64_t kind) {
  std::vector<char> out(4096);
  int n = QLIBCUnicodeStrUTF8ToCP(17, text(kind).c_str(), out.data(), 4096);
  return std::string(out.data(), n > 0 ? static_cast<size_t>(n) : 0);
}
void BM_FromCodePage_QLIBCUnicodeStrCPToUTF8(benchmark::State &state) {
  const std::string a = in_1252(state.range(0));
  std::vector<char> out(4096);
  for (auto _ : state) benchmark::DoNotOptimize(QLIBCUnicodeStrCPToUTF8(17, a.c_str(), out.data(), 4096));
}
void BM_FromCodePage_IcuToUChars(benchmark::State &state) {
  const std::string a = in_1252(state.range(0));
  std::vector<UChar> u(4096);
  std::vector<char> out(4096);
  UErrorCode st = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open("windows-1252", &st);
  for (auto _ : state) {
    st = U_ZERO_ERROR;
    // Decoding goes through UTF-16: lu, the unit count returned here, bounds what the next call
    // turns into UTF-8.
    int32_t lu = ucnv_toUChars(cnv, u.data(), 4096, a.c_str(), -1, &st), lo = 0;
    u_strToUTF8(out.data(), 4096, &lo, u.data(), lu, &st);
    benchmark::DoNotOptimize(lo);
  }
  ucnv_close(cnv);
}

// Registers the two sides next to each other, each on the short text (0) and the long one (1). The
// last line has no semicolon because the use supplies it.
#define QUON_PAIR(lib, icu) \
  BENCHMARK(lib)->Arg(0)->Arg(1); \
  BENCHMARK(icu)->Arg(0)->Arg(1)
QUON_PAIR(BM_Cmp_QLIBCUnicodeUTF8StrCmp, BM_Cmp_IcuStrcollUTF8);
// A third side for the comparison group, registered alone because the macro takes two.
BENCHMARK(BM_Cmp_IcuFromUTF8Strcoll)->Arg(0)->Arg(1);
QUON_PAIR(BM_CaseCmp_QLIBCUnicodeUTF8StrCaseCmp, BM_CaseCmp_IcuUpperStrcoll);
QUON_PAIR(BM_Upper_QLIBCUnicodeUTF8StrUpper, BM_Upper_IcuCaseMap);
QUON_PAIR(BM_Nfc_QLIBCUnicodeUTF8StrNormalize, BM_Nfc_IcuNormalize);
QUON_PAIR(BM_ToCodePage_QLIBCUnicodeStrUTF8ToCP, BM_ToCodePage_IcuFromUChars);
QUON_PAIR(BM_FromCodePage_QLIBCUnicodeStrCPToUTF8, BM_FromCodePage_IcuToUChars);

}  // namespace

// Defines main, so it must stay outside the unnamed namespace. The registrations above have
// already run as static initialisers when it starts.
BENCHMARK_MAIN();
