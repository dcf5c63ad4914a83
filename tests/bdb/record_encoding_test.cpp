// The store's value transform: an independent model as oracle, sizes, in place, argument checks.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bdb/detail/db185.h"
#include "quon_build_settings.h"
#include "quon_test.hpp"

using Bytes = std::vector<unsigned char>;

namespace {

// A fixed seed gives the same bytes on each run and platform, since the standard fixes this
// generator's output; the low eight bits of each draw are kept.
Bytes random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto &c : b) c = static_cast<unsigned char>(gen());
  return b;
}

// Transform through the library into a buffer of exactly the value's size.
Bytes transform(const Bytes &in) {
  DBT src{const_cast<unsigned char *>(in.data()), in.size()};
  Bytes out(in.size() + 1);  // +1: a zero-length value still has a buffer
  void *p = out.data();
  // The size passed is the value's own, without the spare byte, so the transform must manage with
  // no slack at all.
  size_t cb = in.size();
  EXPECT_EQ(QLIBCDBTEncode(&src, &p, &cb), 0);
  EXPECT_EQ(cb, in.size());
  out.resize(in.size());
  return out;
}

// The independent model of the transform, with this build's settings.
Bytes oracle(const Bytes &in) {
  // Runs the Python model in a shell and returns what it wrote. Input and output go through files
  // in a temporary directory, which carry zero bytes unharmed. The machine needs python3 on its
  // path.
  quon_test::TempDir dir;
  const std::string inPath = dir.file("in"), outPath = dir.file("out");
  quon_test::write_file(inPath, std::string(in.begin(), in.end()));
  // The first two settings stand in single quotes for the shell, so they must contain none
  // themselves.
  const std::string cmd = std::string("python3 ") + QUON_SOURCE_DIR + "/tests/bdb/record_oracle.py '" +
                          QUON_ROTOR_KEY + "' '" + QUON_RECORD_SALT + "' " +
                          std::to_string(QUON_RECORD_SEED) + " < " + inPath + " > " + outPath;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string out = quon_test::read_file(outPath);
  return Bytes(out.begin(), out.end());
}

}  // namespace

// One function both encodes and decodes, so applying it twice must give the input back. The sizes
// sit on both sides of 256 and go past 65,536, where the counters wrap.
TEST(RecordEncoding, TransformTwiceGivesValueBack) {
  for (size_t n : {0u, 1u, 255u, 256u, 257u, 70000u}) {
    const Bytes plain = random_bytes(n, static_cast<unsigned>(n));
    const Bytes encoded = transform(plain);
    // An empty value is bound to come out unchanged, and a single byte may do so by chance, so a
    // difference is demanded of longer values alone.
    if (n >= 16) {
      EXPECT_NE(encoded, plain) << n;
    }
    EXPECT_EQ(transform(encoded), plain) << n;
  }
}

TEST(RecordEncoding, MatchesIndependentModelOfTheRotors) {
  // Long enough for the second counter to wrap (65,536 bytes).
  Bytes plain = random_bytes(70000, 7);
  const Bytes text(std::begin("share=public\n"), std::end("share=public\n"));
  plain.insert(plain.begin(), text.begin(), text.end());
  EXPECT_EQ(transform(plain), oracle(plain));
}

// The input is 512 equal bytes, two runs of 256. Were the transform to repeat after 256 bytes,
// both halves would encode alike.
TEST(RecordEncoding, SecondCounterBreaksThePeriod) {
  const Bytes run(512, 'A');
  const Bytes enc = transform(run);
  EXPECT_FALSE(std::equal(enc.begin(), enc.begin() + 256, enc.begin() + 256));
  // Equal plain values give equal encoded values: no per-record variation.
  EXPECT_EQ(transform(run), enc);
}

TEST(RecordEncoding, LargerOutputIsZeroFilledAndTextComesBackTerminated) {
  const char text[] = "volume1/share";
  const size_t n = std::strlen(text);
  DBT src{const_cast<char *>(text), n};
  // The filler is not zero, so zeros found later must have been written by the call. The text has
  // 13 bytes and the buffer 21: cb goes in as 21 and comes back as 13, and bytes 13 to 20 are
  // cleared.
  std::vector<unsigned char> out(n + 8, 0xEE);
  void *p = out.data();
  size_t cb = out.size();
  ASSERT_EQ(QLIBCDBTEncode(&src, &p, &cb), 0);
  EXPECT_EQ(cb, n);
  for (size_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i], 0) << i;

  // Decoding into a buffer one byte longer gives a C string.
  DBT enc{out.data(), n};
  // One spare byte, filled with x, so the terminator can come only from the zero fill.
  std::vector<char> back(n + 1, 'x');
  void *q = back.data();
  size_t cbBack = back.size();
  ASSERT_EQ(QLIBCDBTEncode(&enc, &q, &cbBack), 0);
  EXPECT_STREQ(back.data(), text);
}

// The buffer really has 40 bytes but cb announces 39, so the refusal must rest on the size given.
// A filler pattern shows whether a part was written before the check.
TEST(RecordEncoding, TooSmallOutputIsRefusedAndLeftUntouched) {
  const Bytes plain = random_bytes(40, 3);
  DBT src{const_cast<unsigned char *>(plain.data()), plain.size()};
  Bytes out(plain.size(), 0x5A);
  void *p = out.data();
  size_t cb = plain.size() - 1;
  // An unrelated error is planted first; finding it afterwards proves that this failure goes to
  // the log and leaves the error code alone.
  QLIBCErrSetEx(ERR_TIMEOUT, "marker", 1);
  quon_test::clear_log();
  EXPECT_EQ(QLIBCDBTEncode(&src, &p, &cb), -1);
  EXPECT_TRUE(quon_test::log_contains("bdb_dbt_encode:"));
  EXPECT_TRUE(quon_test::log_contains("iLen is not enough!!"));
  EXPECT_EQ(QLIBCErrGet(), ERR_TIMEOUT);  // no code of its own
  EXPECT_EQ(cb, plain.size() - 1);
  EXPECT_EQ(out, Bytes(plain.size(), 0x5A));
}

// Source and destination are the same 600 bytes, so a byte must not be needed again once its
// result is written. The untouched original is transformed separately for comparison.
TEST(RecordEncoding, InPlaceTransformWorks) {
  const Bytes plain = random_bytes(600, 11);
  Bytes buf = plain;
  DBT src{buf.data(), buf.size()};
  void *p = buf.data();
  size_t cb = buf.size();
  ASSERT_EQ(QLIBCDBTEncode(&src, &p, &cb), 0);
  EXPECT_EQ(buf, transform(plain));
}

TEST(RecordEncoding, ArgumentChecksAreLoggedWithTheirCondition) {
  unsigned char byte = 'x', out[4];
  DBT src{&byte, 1};
  void *p = out;
  size_t cb = sizeof out;
  struct {
    const void *dbt;
    void **pp;
    size_t *pcb;
    // Matched letter for letter against the log, so it has to follow the spelling there: NULL
    // appears expanded in two of the conditions and by name in the third.
    const char *condition;
  } cases[] = {
      {nullptr, &p, &cb, "((void *)0) != pVoidDbt"},
      {&src, nullptr, &cb, "((void *)0) != ppData"},
      {&src, &p, nullptr, "NULL != pcbData"},
  };
  for (const auto &c : cases) {
    quon_test::clear_log();
    // Reset for each case, so the code and unit name checked below must come from this call.
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCDBTEncode(c.dbt, c.pp, c.pcb), -1) << c.condition;
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_dbt_encode");
    EXPECT_TRUE(quon_test::log_contains(std::string("Invaild Argument (") + c.condition + ")=[0]"))
        << c.condition;
  }
  // A buffer size without a buffer would be written through NULL.
  void *none = nullptr;
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCDBTEncode(&src, &none, &cb), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(RecordDescriptor, SetPointsWithoutCopying) {
  // Starts with values that differ from the expected ones, so the first call has to set both
  // fields.
  DBT dbt{nullptr, 99};
  char data[] = "abc";
  EXPECT_EQ(QLIBCDBTSet(&dbt, data, 3), 0);
  EXPECT_EQ(dbt.data, data);
  EXPECT_EQ(dbt.size, 3u);
  // Size 0 is accepted as long as there is a data pointer.
  EXPECT_EQ(QLIBCDBTSet(&dbt, data, 0), 0);
  EXPECT_EQ(dbt.size, 0u);

  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCDBTSet(&dbt, nullptr, 3), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_dbt_set");
  EXPECT_EQ(QLIBCDBTSet(nullptr, data, 3), -1);
  // The refused call with NULL data left the descriptor as it was.
  EXPECT_EQ(dbt.data, data);
}

// The size works both ways: going in it tells how large the block is, coming out how long the
// record is. Buffer and size must therefore be passed on together from call to call.
TEST(RecordDescriptor, CopyOutAllocatesGrowsAndReuses) {
  const Bytes rec = random_bytes(300, 5);
  DBT src{const_cast<unsigned char *>(rec.data()), rec.size()};

  // NULL buffer: a new block of the record's size; decode 0 is a plain copy.
  void *buf = nullptr;
  size_t cb = 0;
  ASSERT_EQ(QLIBCDBTCopyOut(&src, &buf, &cb, 0), 0);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(cb, rec.size());
  EXPECT_EQ(Bytes(static_cast<unsigned char *>(buf), static_cast<unsigned char *>(buf) + cb), rec);

  // Decode 1 into the same block (big enough): unchanged address.
  void *before = buf;
  // The block holds exactly the 300 bytes needed, so it is used again. Decoding is the same
  // transform as encoding, which is why the result can be compared with transform.
  ASSERT_EQ(QLIBCDBTCopyOut(&src, &buf, &cb, 1), 0);
  EXPECT_EQ(buf, before);
  EXPECT_EQ(Bytes(static_cast<unsigned char *>(buf), static_cast<unsigned char *>(buf) + cb), transform(rec));

  // A longer record grows the block.
  const Bytes longer = random_bytes(5000, 6);
  DBT big{const_cast<unsigned char *>(longer.data()), longer.size()};
  // The 5000 bytes do not fit in 300, so the block may move and the address kept in before must
  // not be used from here on.
  ASSERT_EQ(QLIBCDBTCopyOut(&big, &buf, &cb, 0), 0);
  EXPECT_EQ(cb, longer.size());
  EXPECT_EQ(std::memcmp(buf, longer.data(), longer.size()), 0);
  // The block came from the library and goes back through its own free function.
  QLIBCBdbFree(buf);
}

TEST(RecordDescriptor, CopyOutRefusesEmptyRecordsAndRecordedSizeZero) {
  unsigned char byte = 1;
  // The empty record still has a data pointer, so its size alone is the reason for refusal.
  DBT empty{&byte, 0}, one{&byte, 1};
  void *buf = nullptr;
  size_t cb = 0;
  quon_test::clear_log();
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCDBTCopyOut(&empty, &buf, &cb, 1), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_TRUE(quon_test::log_contains("QLIBCCheckAndRealloc failed. quonerr=0x0D00"));
  EXPECT_EQ(buf, nullptr);

  unsigned char stack[4];
  // A buffer with recorded size 0 cannot be written to, and this one is on the stack, so it must
  // not be reallocated either. The call has to fail and leave the pointer alone.
  void *given = stack;
  cb = 0;
  EXPECT_EQ(QLIBCDBTCopyOut(&one, &given, &cb, 0), -1);
  EXPECT_EQ(given, stack);
  // Here buf is still NULL, which is a valid start, so the decode value 2 is what gets refused.
  EXPECT_EQ(QLIBCDBTCopyOut(&one, &buf, &cb, 2), -1);
  EXPECT_EQ(QLIBCDBTCopyOut(nullptr, &buf, &cb, 0), -1);
}
