// Build step: writes the initial contents of the published rotor tables
// (t1, t2, t3, deck, buf) as C initialisers. The library never writes the
// published objects: it works on tables of its own, which every set-up
// fills with exactly this content (the key inputs are fixed at build time),
// so a program that reads the published names sees the tables as they are,
// even through a copy made when it was loaded.
#include <crypt.h>

#include <cstdint>
#include <cstdio>

#include "internal/rotor.hpp"
#include "quon_build_settings.h"

// The build tool links libcrypt itself.
char *quon::rotor::crypt_r(const char *phrase, const char *salt, crypt_data *data) noexcept {
  return ::crypt_r(phrase, salt, data);
}

namespace {

void emit(std::FILE *out, const char *name, const unsigned char *p, size_t n) {
  std::fprintf(out, "#define QUON_PUBLISHED_%s {", name);
  for (size_t i = 0; i < n; ++i) std::fprintf(out, "%s0x%02X", i ? "," : "", p[i]);
  std::fprintf(out, "}\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  unsigned char t1[256], t2[256], t3[256], deck[256];
  char buf[13];
  static crypt_data scratch;
  const quon::rotor::Tables t{t1, t2, t3, deck, buf};
  if (!quon::rotor::setup(t, QUON_ROTOR_KEY, QUON_ROTOR_SALT, QUON_ROTOR_SEED, &scratch)) {
    std::fprintf(stderr, "crypt(3) gives no traditional DES result for the rotor's salt\n");
    return 1;
  }
  std::FILE *out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "/* Generated at build time by rotor_tables_gen: do not edit. */\n");
  emit(out, "T1", t1, sizeof t1);
  emit(out, "T2", t2, sizeof t2);
  emit(out, "T3", t3, sizeof t3);
  emit(out, "DECK", deck, sizeof deck);
  emit(out, "BUF", reinterpret_cast<const unsigned char *>(buf), sizeof buf);
  return std::fclose(out) == 0 ? 0 : 1;
}
