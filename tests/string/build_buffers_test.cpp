// Bounded and growing string building: truncation, formatter growth, appending, joining, replacing.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdlib>
#include <string>

#include "quon_test.hpp"

TEST(Snprintf, TruncationIsAFailureAndIsLoggedTerminated) {
  char buf[6];
  quon_test::clear_log();
  // Unlike snprintf in C, which returns the length it would have needed, the wrapper returns -1
  // when the text does not fit. A caller need not compare the result with the size.
  EXPECT_EQ(QLIBCStrSnprintf(buf, 5, "%s", "hello"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_SNPRINTF_TRUNCATED);
  EXPECT_STREQ(QLIBCErrorGetFile(), "string_snprintf");
  EXPECT_STREQ(buf, "hell");
  // The necessary size includes the terminator: five characters and a NUL make 6. The bracketed
  // part is the cut text that is in the buffer.
  EXPECT_TRUE(quon_test::log_contains("Buffer size is not enough [5]. Necessary [6] [hell]"));
  EXPECT_EQ(QLIBCStrSnprintf(buf, 6, "%s", "hello"), 5);
  EXPECT_STREQ(buf, "hello");
}

TEST(Snprintf, ZeroBoundLogsNoBufferContents) {
  char buf[4] = {'x', 'y', 'z', 'w'};  // deliberately unterminated
  quon_test::clear_log();
  EXPECT_EQ(QLIBCStrSnprintf(buf, 0, "%d", 42), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_SNPRINTF_TRUNCATED);
  // With a bound of 0 nothing is written, so the log must show empty brackets. Printing buf
  // instead would read past its four bytes, as it has no terminator.
  EXPECT_TRUE(quon_test::log_contains("Buffer size is not enough [0]. Necessary [3] []"));
  EXPECT_EQ(QLIBCStrSnprintf(nullptr, 0, "%d", 1), -1);  // length query still fails
  // A null buffer with a non-zero bound is a bad parameter, while the zero bounds above count as
  // truncation.
  EXPECT_EQ(QLIBCStrSnprintf(nullptr, 8, "%d", 1), -1);  // no buffer behind a bound
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(Snprintf, NullFormatIsLoggedAsTheCondition) {
  char buf[4];
  quon_test::clear_log();
  EXPECT_EQ(QLIBCStrSnprintf(buf, sizeof buf, nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_TRUE(quon_test::log_contains("string_snprintf:"));
  // The text is matched exactly, spelling included, so rewording the log message breaks this test.
  EXPECT_TRUE(quon_test::log_contains("Invaild Argument (((void *)0) != format)=[0]\n"));
}

TEST(StrGet, GrowsToFitLongText) {
  std::string want(300, 'q');
  char *s = QLIBCStrGet("%s", want.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(want, s);
  QLIBCStrPut(s);
  // Null is accepted here, so cleanup code can release a string that was never allocated.
  QLIBCStrPut(nullptr);
  EXPECT_EQ(QLIBCStrGet(nullptr), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(StrGetEx, ReusesAndGrowsTheCallersBuffer) {
  size_t size = 16;
  // The block must come from malloc because the function may reallocate it. After the call only
  // the returned pointer is valid.
  char *buf = static_cast<char *>(std::malloc(size));
  int64_t len = -1;
  std::string want(300, 'z');
  buf = QLIBCStrGetEx(buf, &size, &len, "%s", want.c_str());
  ASSERT_NE(buf, nullptr);
  // size is the allocation, 300 characters plus the terminator, while len counts the characters
  // alone.
  EXPECT_EQ(size, 301u);
  EXPECT_EQ(len, 300);
  EXPECT_EQ(want, buf);
  // A fitting text keeps the block and its size.
  char *same = QLIBCStrGetEx(buf, &size, &len, "%d", 7);
  EXPECT_EQ(same, buf);
  EXPECT_EQ(size, 301u);
  EXPECT_EQ(len, 1);
  QLIBCStrPut(same);

  size_t fresh = 0;
  // A null buffer with size 0 asks for a new block, which starts at 256 bytes even though "xyx"
  // needs only 4. The length pointer is optional.
  char *n = QLIBCStrGetEx(nullptr, &fresh, nullptr, "x%sx", "y");
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n, "xyx");
  EXPECT_EQ(fresh, 256u);
  QLIBCStrPut(n);
}

TEST(StrGetEx, ZeroSizedCallerBufferIsAFailure) {
  size_t size = 0;
  char *buf = static_cast<char *>(std::malloc(8));
  quon_test::clear_log();
  // A block with size 0 contradicts itself and is refused, while a null pointer with size 0 means
  // a fresh allocation.
  EXPECT_EQ(QLIBCStrGetEx(buf, &size, nullptr, "%s", "abc"), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(quon_test::log_contains("(0 != *pcbAlloc)"));
  EXPECT_EQ(QLIBCStrGetEx(buf, nullptr, nullptr, "%s", "abc"), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  std::free(buf);  // both refusals left it to the caller
}

TEST(StrCat, AllocatesGrowsAndAppends) {
  char *buf = nullptr;
  int size = 0;
  ASSERT_EQ(QLIBCStrCat(&buf, &size, "abc"), 0);
  EXPECT_EQ(size, 1024);
  EXPECT_STREQ(buf, "abc");
  // Null and empty texts append nothing and still count as success, so size stays at 1024.
  ASSERT_EQ(QLIBCStrCat(&buf, &size, nullptr), 0);
  ASSERT_EQ(QLIBCStrCat(&buf, &size, ""), 0);
  EXPECT_EQ(size, 1024);
  // Free room is 1021; a 1021-byte text needs growth by 1024.
  std::string t(1021, 'x');
  // 3 + 1021 characters fill 1024 bytes exactly and leave no place for the terminator, which is
  // why the block must grow.
  ASSERT_EQ(QLIBCStrCat(&buf, &size, t.c_str()), 0);
  EXPECT_EQ(size, 2048);
  EXPECT_EQ(std::string(buf), "abc" + t);
  // A text longer than 1024 grows the block by its own length + 1.
  std::string big(5000, 'y');
  ASSERT_EQ(QLIBCStrCat(&buf, &size, big.c_str()), 0);
  // The growth is added to the old size and ignores the room still free: 2048 + 5001 = 7049,
  // although half of the old block was unused.
  EXPECT_EQ(size, 2048 + 5001);
  EXPECT_EQ(std::string(buf), "abc" + t + big);
  std::free(buf);

  char *big0 = nullptr;
  int size0 = 0;
  // The first allocation follows the same rule: a long text gets its length + 1, not the usual
  // 1024.
  ASSERT_EQ(QLIBCStrCat(&big0, &size0, big.c_str()), 0);
  EXPECT_EQ(size0, 5001);
  std::free(big0);

  EXPECT_EQ(QLIBCStrCat(nullptr, &size, "a"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(StrJoin, SkipsNullEntriesAndAllocatesExactly) {
  char *items[] = {const_cast<char *>("a"), nullptr, const_cast<char *>("b")};
  char *buf = nullptr;
  int size = 0;
  ASSERT_EQ(QLIBCStrJoin(items, 3, "-", &buf, &size), 0);
  EXPECT_STREQ(buf, "a-b");
  // The size allows one separator per non-null item, even after the last: 2 * (1 + 1) + 1 = 5, one
  // more than "a-b" needs. Below, 2 * (5 + 2) + 1 = 15 for the same reason.
  EXPECT_EQ(size, 5);
  // A big enough buffer is reused and fully cleared.
  char *one[] = {const_cast<char *>("z")};
  char *before = buf;
  // "z" with a two-byte separator needs 1 + 2 + 1 = 4 bytes and fits in the 5 already there, so
  // the block is kept.
  ASSERT_EQ(QLIBCStrJoin(one, 1, ", ", &buf, &size), 0);
  EXPECT_EQ(buf, before);
  EXPECT_STREQ(buf, "z");
  char *longer[] = {const_cast<char *>("hello"), const_cast<char *>("world")};
  ASSERT_EQ(QLIBCStrJoin(longer, 2, ", ", &buf, &size), 0);
  EXPECT_STREQ(buf, "hello, world");
  EXPECT_EQ(size, 15);
  std::free(buf);
}

TEST(StrJoin, RefusesNothingToJoin) {
  char *buf = nullptr;
  int size = 0;
  char *nulls[] = {nullptr, nullptr};
  char *empties[] = {const_cast<char *>(""), const_cast<char *>("")};
  quon_test::clear_log();
  EXPECT_EQ(QLIBCStrJoin(nulls, 2, "-", &buf, &size), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_TRUE(quon_test::log_contains("The input array is empty!!"));
  EXPECT_EQ(QLIBCStrJoin(empties, 2, "", &buf, &size), -1);
  EXPECT_EQ(QLIBCStrJoin(empties, 0, "-", &buf, &size), -1);
  EXPECT_TRUE(quon_test::log_contains("Bad parameters!!"));
  char stackBuf[4];
  char *sb = stackBuf;
  int zero = 0;
  // The buffer is on the stack, so the call must refuse before it tries to grow or free it.
  EXPECT_EQ(QLIBCStrJoin(empties, 2, "-", &sb, &zero), -1);  // a buffer without a size
  // None of the refused calls may leave an allocation behind, since the test frees nothing.
  EXPECT_EQ(buf, nullptr);
}

TEST(StrReplace, FirstOccurrenceOnly) {
  char text[32] = "a foo b foo";
  // A null output means the text is edited in place, and the last argument is then the size of
  // text itself.
  EXPECT_EQ(QLIBCStrReplace(text, "foo", "x", nullptr, sizeof text), 1);
  EXPECT_STREQ(text, "a x b foo");
  char out[32];
  EXPECT_EQ(QLIBCStrReplace(text, "foo", "longer", out, sizeof out), 1);
  EXPECT_STREQ(out, "a x b longer");
  EXPECT_EQ(QLIBCStrReplace(text, "absent", "y", nullptr, sizeof text), 0);
  // This also shows that the earlier call with a separate output left its source unchanged.
  EXPECT_STREQ(text, "a x b foo");
  char e[8] = "abc";
  EXPECT_EQ(QLIBCStrReplace(e, "", "_", nullptr, sizeof e), 1);  // empty needle: at the start
  EXPECT_STREQ(e, "_abc");
}

TEST(StrReplace, SizeIsCheckedBeforeTheSearch) {
  char text[16] = "abc";
  // Clears the recorded error so that the code checked below must come from the next call.
  QLIBCErrSetEx(0, nullptr, 0);
  // Result would need 3 + 1 + 10 - 6 = 8 bytes.
  EXPECT_EQ(QLIBCStrReplace(text, "absent", "0123456789", nullptr, 7), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(QLIBCErrorGetFile(), "string_replace");
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(QLIBCStrReplace(text, "b", "XYZ", nullptr, 5), -1);
  // The result needs 3 + 1 + 3 - 1 = 6 bytes with its terminator, so 6 is the smallest size
  // accepted and 5 fails.
  EXPECT_EQ(QLIBCStrReplace(text, "b", "XYZ", nullptr, 6), 1);
  EXPECT_STREQ(text, "aXYZc");
  EXPECT_EQ(QLIBCStrReplace(nullptr, "b", "c", nullptr, 6), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(StrDelete, InPlace) {
  char text[] = "xaby";
  // Deleting behaves like replacing the first match with nothing and reports 1 when it found one.
  EXPECT_EQ(QLIBCStrDelete(text, "ab", nullptr, sizeof text), 1);
  EXPECT_STREQ(text, "xy");
}

TEST(CheckAndRealloc, GrowsOnlyWhenNeeded) {
  void *p = nullptr;
  size_t size = 0;
  ASSERT_EQ(QLIBCCheckAndRealloc(&p, &size, 64), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 64u);
  // Fresh memory comes back zeroed, which a plain malloc would not promise.
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(static_cast<char *>(p)[i], 0);
  void *before = p;
  size = 100;  // pretend it is bigger: a smaller need changes nothing
  ASSERT_EQ(QLIBCCheckAndRealloc(&p, &size, 50), 0);
  EXPECT_EQ(p, before);
  EXPECT_EQ(size, 100u);
  // Restores the true size before real growth, because the function relies on the caller's figure
  // for the old block.
  size = 64;
  ASSERT_EQ(QLIBCCheckAndRealloc(&p, &size, 4096), 0);
  EXPECT_EQ(size, 4096u);
  std::free(p);

  void *q = std::malloc(4);
  size_t zero = 0;
  EXPECT_EQ(QLIBCCheckAndRealloc(&q, &zero, 8), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCCheckAndRealloc(&q, nullptr, 8), -1);
  // size still holds 4096 from above although q has 4 bytes; the call is refused for its zero
  // need, so q is not touched.
  EXPECT_EQ(QLIBCCheckAndRealloc(&q, &size, 0), -1);
  std::free(q);
}

TEST(CheckAndRealloc, ImpossibleGrowthReleasesTheBlock) {
  void *p = std::malloc(16);
  size_t size = 16;
  quon_test::clear_log();
  // A failed growth frees the block and clears the pointer, so the caller must not free it again.
  // The bad-parameter refusals differ: they leave the block with the caller.
  EXPECT_EQ(QLIBCCheckAndRealloc(&p, &size, SIZE_MAX / 2), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OUT_OF_MEMORY);
  EXPECT_EQ(p, nullptr);  // released, as a reallocf growth does
  EXPECT_TRUE(quon_test::log_contains("NULL != *ppData, cbNeed=["));
}

TEST(Reallocf, FreesOnFailureAndSizeZero) {
  void *p = std::malloc(8);
  EXPECT_EQ(reallocf(p, 0), nullptr);  // freed (the sanitizer build sees a leak otherwise)
  void *q = reallocf(nullptr, 32);
  ASSERT_NE(q, nullptr);
  q = reallocf(q, 64);
  ASSERT_NE(q, nullptr);
  // Plain realloc would keep the old block on failure. Here it is gone, so q must not be freed or
  // used afterwards.
  EXPECT_EQ(reallocf(q, SIZE_MAX / 2), nullptr);  // old block freed
}
