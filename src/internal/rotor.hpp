// The three-table rotor machine: keyed set-up and the byte transformation,
// over tables the caller owns. Each instance (the sealing one, the store's
// record encoding) keeps its own tables and serialises its own use.
#pragma once

#include <cstddef>
#include <cstdint>

struct crypt_data;

namespace quon::rotor {

inline constexpr size_t kTableSize = 256;
inline constexpr size_t kKeyMaterialSize = 13;

struct Tables {
  unsigned char *t1;    // the rotor: a permutation
  unsigned char *t2;    // its inverse
  unsigned char *t3;    // the reflector: 128 disjoint pairs
  unsigned char *deck;  // identity, kept for the tables' published layout
  char *buf;            // key material: up to 12 characters of crypt(3)
};

// The tables of one instance, in storage of static duration.
struct Storage {
  unsigned char t1[kTableSize];
  unsigned char t2[kTableSize];
  unsigned char t3[kTableSize];
  unsigned char deck[kTableSize];
  char buf[kKeyMaterialSize];
  constexpr Tables view() noexcept { return {t1, t2, t3, deck, buf}; }
};

// Rebuilds every table from the key inputs. `scratch` is crypt_r's work
// area, owned by the caller (crypt's own static one is not thread safe).
// false when crypt(3) gave no traditional DES result: the tables are then
// left zeroed, which no transformation may use.
bool setup(const Tables &t, const char *key, const char *salt, int64_t seed,
           crypt_data *scratch) noexcept;

// crypt_r(3), which the library loads at its first use (crypt_loaded.cpp);
// a program built from these sources alone supplies its own. Not under the
// system's name: a sanitizer runtime intercepts that one and would stand in
// for the library's definition where the library is linked statically.
char *crypt_r(const char *phrase, const char *salt, crypt_data *data) noexcept;

// out[i] for in[i], i < n. The counters restart at 0 for every call, so the
// transformation is its own inverse. in and out may overlap in any way.
void transform(const Tables &t, const unsigned char *in, size_t n, unsigned char *out) noexcept;

}  // namespace quon::rotor
