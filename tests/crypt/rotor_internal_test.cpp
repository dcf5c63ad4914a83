// Rotor set-up from the build settings against an independent reference; no plain key text.
#define QUON_WANT_ROTOR_TABLES 1
#include <gtest/gtest.h>

#include <crypt.h>
#include <quoncore.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypt/detail/sealing_rotor.hpp"
#include "internal/rotor.hpp"
#include "quon_build_settings.h"

namespace {

// Compares the rotor set-up with a Python script that computes the same tables on its own. The
// reference helper runs that script and reads back hex text, and hex renders the C++ side alike,
// so a mismatch prints both values. Some tests look at the exported tables after QUONICryptInit
// has run; others give setup a key, salt and seed of their own and build into a PrivateTables,
// leaving the library's state alone.
struct Reference {
  std::string buf, t1, t2, t3;  // hex
};

// Key and salt go to the shell inside single quotes, so spaces and exclamation marks pass
// unchanged, but a test value must not contain a single quote itself.
Reference reference(const std::string &key, const std::string &salt, long long seed) {
  std::string cmd = "python3 " QUON_SOURCE_DIR "/tests/crypt/rotor_reference.py '" + key + "' '" + salt +
                    "' " + std::to_string(seed);
  FILE *p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  Reference r;
  if (!p) return r;
  // The longest line is a table: 512 hex digits, a newline and the terminator make 514 bytes, so
  // one fgets takes a whole line.
  char line[1024];
  std::string *fields[] = {&r.buf, &r.t1, &r.t2, &r.t3};
  for (auto *f : fields) {
    if (!std::fgets(line, sizeof line, p)) break;
    *f = line;
    if (!f->empty() && f->back() == '\n') f->pop_back();
  }
  EXPECT_EQ(pclose(p), 0);
  return r;
}

std::string hex(const void *data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // The byte must be unsigned, or values from 0x80 up would give a negative digit index. 0x5a
    // gives 5, then a.
    const auto b = static_cast<const unsigned char *>(data)[i];
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

struct PrivateTables {
  unsigned char t1[256], t2[256], t3[256], deck[256];
  char buf[13];
  // The view refers to this object's arrays, so setup writes into them and the object must outlive
  // the view.
  quon::rotor::Tables view() { return {t1, t2, t3, deck, buf}; }
};

}  // namespace

TEST(RotorSetup, ExportedTablesFollowTheBuildSettings) {
  QUONICryptInit();
  const Reference want = reference(QUON_ROTOR_KEY, QUON_ROTOR_SALT, QUON_ROTOR_SEED);
  // Stops here if the script gave no full table: 256 bytes are 512 hex digits.
  ASSERT_EQ(want.t1.size(), 512u);
  EXPECT_EQ(hex(buf, 13), want.buf);
  EXPECT_EQ(hex(t1, 256), want.t1);
  EXPECT_EQ(hex(t2, 256), want.t2);
  EXPECT_EQ(hex(t3, 256), want.t3);
  EXPECT_EQ(std::strncmp(buf, crypt(QUON_ROTOR_KEY, QUON_ROTOR_SALT), 12), 0);
}

TEST(RotorSetup, MatchesTheReferenceForOtherKeyInputs) {
  const struct {
    const char *key, *salt;
    long long seed;
  } cases[] = {
      {"abcdefghi", "ab", 0},
      {"ZZZZZZZZZ", "./", -1},
      {"k3y t3xt!", "Q9", 9223372036854775807LL},
      {"~~~~~~~~~", "zz", -9223372036854775807LL - 1},
  };
  // make_unique zeroes the large crypt work area, and all cases share it, so leftovers of one case
  // must not affect the next.
  auto scratch = std::make_unique<crypt_data>();
  for (const auto &c : cases) {
    PrivateTables t{};
    ASSERT_TRUE(quon::rotor::setup(t.view(), c.key, c.salt, c.seed, scratch.get())) << c.key;
    const Reference want = reference(c.key, c.salt, c.seed);
    EXPECT_EQ(hex(t.buf, 13), want.buf) << c.key;
    EXPECT_EQ(hex(t.t1, 256), want.t1) << c.key;
    EXPECT_EQ(hex(t.t2, 256), want.t2) << c.key;
    EXPECT_EQ(hex(t.t3, 256), want.t3) << c.key;
  }
}

TEST(RotorSetup, RefusesASaltThatSelectsNoDesResult) {
  auto scratch = std::make_unique<crypt_data>();
  PrivateTables t;
  // The filler makes the zeros found later in t3 proof that the refused set-up cleared it.
  std::memset(&t, 0x55, sizeof t);
  EXPECT_FALSE(quon::rotor::setup(t.view(), "abcdefghi", "!!", 0, scratch.get()));
  for (unsigned char b : t.t3) EXPECT_EQ(b, 0);  // no half-built tables
}

TEST(RotorSetup, TextSealedWithOtherKeyInputsDoesNotOpen) {
  auto scratch = std::make_unique<crypt_data>();
  PrivateTables other{};
  ASSERT_TRUE(quon::rotor::setup(other.view(), "another!!", "zq", 12345, scratch.get()));
  const std::string plain = "not for other builds";
  std::string raw(plain.size(), '\0');
  // Seals by hand with the foreign tables. The 20 bytes encode to 28 characters, well inside the
  // 64 given.
  quon::rotor::transform(other.view(), reinterpret_cast<const unsigned char *>(plain.data()), plain.size(),
                         reinterpret_cast<unsigned char *>(raw.data()));
  std::vector<char> sealed(64);
  ASSERT_EQ(QLIBCBase64SzEncodeFull(raw.data(), static_cast<int>(raw.size()), sealed.data(), 64, 0), 1);
  char opened[64];
  // Opening still succeeds, because the Base64 is well formed; the different key shows in the text
  // that comes out.
  ASSERT_NE(QLIBCCryptSzDecrypt(sealed.data(), opened, sizeof opened), nullptr);
  EXPECT_NE(std::string(opened), plain);
}

TEST(RotorSetup, KeyTextIsNeverPlainInTheLibraryFile) {
  std::FILE *f = std::fopen(QUON_BINARY_DIR "/src/libquoncore.so", "rb");
  ASSERT_NE(f, nullptr);
  std::string lib;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) lib.append(chunk, got);
  std::fclose(f);
  // A missing or tiny file would let the search below pass without proving anything.
  ASSERT_GT(lib.size(), 100000u);
  EXPECT_EQ(lib.find(QUON_ROTOR_KEY), std::string::npos);
  // The obscured form still opens what the plain key sealed.
  QUONICryptInit();
  EXPECT_EQ(std::strncmp(buf, crypt(QUON_ROTOR_KEY, QUON_ROTOR_SALT), 12), 0);
}

TEST(RotorSetup, PublishedTablesHoldWhatEverySetupBuilds) {
  // The library works on its own tables; the exported ones are computed at
  // build time and must be what a set-up gives, byte for byte.
  QUONICryptInit();
  const quon::rotor::Tables &mine = quon::sealing::tables();
  EXPECT_EQ(hex(mine.t1, 256), hex(t1, 256));
  EXPECT_EQ(hex(mine.t2, 256), hex(t2, 256));
  EXPECT_EQ(hex(mine.t3, 256), hex(t3, 256));
  EXPECT_EQ(hex(mine.deck, 256), hex(deck, 256));
  EXPECT_EQ(hex(mine.buf, 13), hex(buf, 13));
  // Different addresses show that the comparisons above were between two copies, not one array
  // with itself.
  EXPECT_NE(static_cast<const void *>(mine.t1), static_cast<const void *>(t1));
}
