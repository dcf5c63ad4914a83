#include <quoncore/crypt.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "quon_build_settings.h"

namespace {

// The banner is kept scrambled in the library so it does not show up as
// plain text in the binary (debug information included: the plain text is
// never a variable); it is unscrambled only to be printed.
constexpr unsigned char mask(size_t i) {
  // Position-dependent, so repeated characters do not repeat in the data.
  uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 0x9E37u;
  x ^= x >> 13;
  return static_cast<unsigned char>(x ^ (x >> 8));
}

template <size_t N>
consteval std::array<unsigned char, N - 1> scramble(const char (&plain)[N]) {
  std::array<unsigned char, N - 1> s{};
  for (size_t i = 0; i + 1 < N; ++i) s[i] = static_cast<unsigned char>(plain[i]) ^ mask(i);
  return s;
}

constexpr auto kScrambled = scramble(
    "libquoncore " QUON_VERSION_STRING
    " - core utility library of the storage appliance system - built " __DATE__);
constexpr size_t kLen = kScrambled.size();

}  // namespace

extern "C" QUON_API void QLIBCCopyright(void) {
  char line[kLen + 2];
  for (size_t i = 0; i < kLen; ++i) line[i] = static_cast<char>(kScrambled[i] ^ mask(i));
  line[kLen] = '\n';
  line[kLen + 1] = '\0';
  std::fputs(line, stdout);
}
