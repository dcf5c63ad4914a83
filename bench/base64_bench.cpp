// Base64 throughput: the library against a plain one-character-per-step
// table loop and OpenSSL's block coder, on the same random data.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <quoncore.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Times three encoders and three decoders of Base64 at the same input sizes. Each benchmark builds
// its input and output buffer before the timed loop, so the loop holds little more than the
// conversion. Encoders read the bytes of data_of; decoders read text_of, which is that same data
// encoded by the library, so a decoder run depends on the library's encoder as well. plain_encode
// and plain_decode are the hand-written baseline and share this alphabet, the decoder through the
// inverse table built from it.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The fixed seed makes each call with the same n return the same bytes, so separate benchmarks
// work on equal input. Each character keeps only the low eight bits of a 32-bit draw.
std::string data_of(size_t n) {
  std::mt19937 rng(1);
  std::string s(n, '\0');
  for (auto &c : s) c = static_cast<char>(rng());
  return s;
}

std::string text_of(size_t n) {
  const std::string d = data_of(n);
  // Each started group of three bytes becomes four characters, plus one place for the terminator:
  // 48 bytes need 64 + 1, and 65536 bytes need 4 * 21846 + 1 = 87385.
  std::string t(4 * ((n + 2) / 3) + 1, '\0');
  QLIBCBase64SzEncodeFull(d.data(), static_cast<int>(n), t.data(), static_cast<int>(t.size()), 0);
  // Drops the terminator's place, so that size() is the text length alone, a multiple of four as
  // plain_decode requires.
  t.pop_back();
  return t;
}

// Writes the text and a terminator and returns the length without it. There is no capacity
// argument: out must hold 4 * ((n + 2) / 3) + 1 characters.
size_t plain_encode(const unsigned char *in, size_t n, char *out) {
  size_t o = 0, i = 0;
  // Only whole groups are handled here. The bytes of "Man", 77 97 110, give the indexes 19, 22, 5
  // and 46, which is "TWFu".
  for (; i + 3 <= n; i += 3) {
    out[o++] = kAlphabet[in[i] >> 2];
    out[o++] = kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
    out[o++] = kAlphabet[((in[i + 1] & 15) << 2) | (in[i + 2] >> 6)];
    out[o++] = kAlphabet[in[i + 2] & 63];
  }
  // One or two bytes are left over. Their missing low bits count as zero and '=' fills the group:
  // "M" gives "TQ==" and "Ma" gives "TWE=".
  if (i < n) {
    out[o++] = kAlphabet[in[i] >> 2];
    if (i + 1 < n) {
      out[o++] = kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
      out[o++] = kAlphabet[(in[i + 1] & 15) << 2];
    } else {
      out[o++] = kAlphabet[(in[i] & 3) << 4];
      out[o++] = '=';
    }
    out[o++] = '=';
  }
  out[o] = '\0';
  return o;
}

// Maps a character back to its index from 0 to 63, or to -1 if it is outside the alphabet. The
// element type is explicitly signed because plain char may be unsigned, which would lose the -1.
struct Inverse {
  signed char v[256];
  Inverse() {
    for (auto &e : v) e = -1;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
};
const Inverse kInverse;

// Validating decoder of the usual shape: one look-up and test per character.
bool plain_decode(const char *in, size_t n, unsigned char *out, size_t *outLen) {
  // Only whole groups of four are accepted. Empty input passes and yields length 0; on failure
  // outLen is left unwritten.
  if (n % 4) return false;
  size_t o = 0;
  for (size_t i = 0; i < n; i += 4) {
    int a = kInverse.v[static_cast<unsigned char>(in[i])];
    int b = kInverse.v[static_cast<unsigned char>(in[i + 1])];
    // '=' is not in the alphabet, so it maps to -1 and is refused in the first two places of a
    // group.
    if (a < 0 || b < 0) return false;
    // The cast keeps the low eight bits. For "TWFu" the indexes 19, 22, 5, 46 give 77, then 353
    // cut to 97, then 366 cut to 110: "Man".
    out[o++] = static_cast<unsigned char>((a << 2) | (b >> 4));
    if (in[i + 2] == '=') break;
    int c = kInverse.v[static_cast<unsigned char>(in[i + 2])];
    if (c < 0) return false;
    out[o++] = static_cast<unsigned char>((b << 4) | (c >> 2));
    if (in[i + 3] == '=') break;
    int d = kInverse.v[static_cast<unsigned char>(in[i + 3])];
    if (d < 0) return false;
    out[o++] = static_cast<unsigned char>((c << 6) | d);
  }
  *outLen = o;
  return true;
}

void BM_Base64Encode_QLIBCBase64SzEncodeFull(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string d = data_of(n);
  std::vector<char> out(4 * ((n + 2) / 3) + 1);
  for (auto _ : state) {
    QLIBCBase64SzEncodeFull(d.data(), static_cast<int>(n), out.data(), static_cast<int>(out.size()), 0);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts raw bytes, not Base64 characters, as the decoders do too, so the rates of both
  // directions share one unit.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Base64Encode_PlainTableLoop(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string d = data_of(n);
  std::vector<char> out(4 * ((n + 2) / 3) + 1);
  for (auto _ : state) {
    plain_encode(reinterpret_cast<const unsigned char *>(d.data()), n, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Base64Encode_EVP_EncodeBlock(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string d = data_of(n);
  std::vector<unsigned char> out(4 * ((n + 2) / 3) + 1);
  for (auto _ : state) {
    EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(d.data()), static_cast<int>(n));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Base64Decode_QLIBCBase64Decode(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string t = text_of(n);
  std::vector<unsigned char> out(n);
  for (auto _ : state) {
    // Passed by address, so it is set afresh each round in case the call changes it.
    size_t cap = out.size();
    if (!QLIBCBase64Decode(t.data(), t.size(), out.data(), &cap)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Base64Decode_PlainTableLoop(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string t = text_of(n);
  std::vector<unsigned char> out(n);
  for (auto _ : state) {
    size_t len = 0;
    if (!plain_decode(t.data(), t.size(), out.data(), &len)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Base64Decode_EVP_DecodeBlock(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string t = text_of(n);
  // EVP_DecodeBlock writes three bytes for each group and counts padding as zero bytes: 65536
  // bytes come back as 65538, more than n.
  std::vector<unsigned char> out(n + 3);
  for (auto _ : state) {
    // Only a negative result means failure; the length returned may exceed n because of the
    // padding.
    if (EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(t.data()),
                        static_cast<int>(t.size())) < 0)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Short strings (the sealing use) and a large block.
#define SIZES Arg(48)->Arg(2301)->Arg(1 << 16)
// SIZES chains three Arg calls, so each function runs at all three sizes. 48 and 2301 divide by
// three and need no padding; 65536 leaves one byte over and ends in "==".
BENCHMARK(BM_Base64Encode_QLIBCBase64SzEncodeFull)->SIZES;
BENCHMARK(BM_Base64Encode_PlainTableLoop)->SIZES;
BENCHMARK(BM_Base64Encode_EVP_EncodeBlock)->SIZES;
BENCHMARK(BM_Base64Decode_QLIBCBase64Decode)->SIZES;
BENCHMARK(BM_Base64Decode_PlainTableLoop)->SIZES;
BENCHMARK(BM_Base64Decode_EVP_DecodeBlock)->SIZES;

}  // namespace

BENCHMARK_MAIN();
