// The kernel's own extended status and creation-time calls, through a fake
// kernel put in place of the system-call entry.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "file/detail/ext_stat.hpp"
#include "quon_test.hpp"

namespace {

// One call as the code under test issued it. The first argument is kept as a raw long because it
// is a path pointer for some calls and a descriptor for others, so a path is compared by address
// and not by text.
struct Call {
  long nr, a1;
  unsigned req;
};

// What the fake kernel answers: the record it fills (as far as asked) and
// the errno of a failure (0: success), per call in turn.
struct Fake {
  // Copied field by field according to the request bits, so a field that was not asked for keeps
  // what the caller had in it.
  QuonExtStat answer{};
  // Indexed by the position of the call in calls, and calls past the end succeed. Clearing calls
  // therefore also restarts this script at its first entry.
  std::vector<int> errnos;
  std::vector<Call> calls;
  // Both creation-time arguments are copied during the call, because the pointers need not stay
  // valid after it returns.
  struct timespec crSet{};
  std::string crPath;
} g_fake;

// Stands in for the system-call entry. It is a plain function without captured state, so the
// script it follows and the calls it records live in g_fake.
long fake_syscall(long nr, long a1, long a2, long a3) {
  // Taken before the call is recorded, so the first call reads errnos[0].
  const size_t i = g_fake.calls.size();
  g_fake.calls.push_back({nr, a1, static_cast<unsigned>(a2)});
  const int err = i < g_fake.errnos.size() ? g_fake.errnos[i] : 0;
  if (err != 0) {
    // Failure follows the convention of syscall(): -1 with the reason in errno.
    errno = err;
    return -1;
  }
  // This call carries a path and a time, not a request and a record, so it must return before the
  // code below treats the third argument as a record.
  if (nr == 802) {
    g_fake.crPath = reinterpret_cast<const char *>(a1);
    g_fake.crSet = *reinterpret_cast<const struct timespec *>(a2);
    return 0;
  }
  auto *st = reinterpret_cast<QuonExtStat *>(a3);
  const unsigned req = static_cast<unsigned>(a2);
  if (req & QUONST_STAT) st->stStat = g_fake.answer.stStat;
  if (req & QUONST_CRTIME) st->tsCrTime = g_fake.answer.tsCrTime;
  if (req & QUONST_ATTR) st->uAttr = g_fake.answer.uAttr;
  return 0;
}

class FakeKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The global outlives each test, so everything a previous test scripted or recorded is dropped
    // here. The three times differ on purpose: the modification time, 200 s and 5 ns, is the
    // earliest, so a creation time of {200, 5} shows that it was derived from them.
    g_fake = Fake{};
    g_fake.answer.stStat.st_ino = 4242;
    g_fake.answer.stStat.st_atim = {300, 0};
    g_fake.answer.stStat.st_mtim = {200, 5};
    g_fake.answer.stStat.st_ctim = {250, 0};
    previous_ = quon::xstat::set_syscall(fake_syscall);
  }
  // Puts the earlier entry back even when an assertion ended the test body early, so that tests
  // outside this fixture do not reach the fake.
  void TearDown() override { quon::xstat::set_syscall(previous_); }
  quon::xstat::SyscallFn previous_ = nullptr;
};

}  // namespace

// Each public variant must make one call with its own number and pass unknown request bits
// through. The request 0x40000001 reaches the kernel unchanged from the plain variants, while the
// caseless ones add 0x10000000, giving 0x50000001.
TEST_F(FakeKernel, EachVariantMakesItsCall) {
  const char *path = "/some/path";
  QuonExtStat st{};
  struct {
    const char *what;
    int (*op)(const char *, QuonExtStat *);
    long nr;
    bool byFd;
    unsigned req;  // what the kernel must see for the request 0x40000001
  } cases[] = {
      {"stat", [](const char *p, QuonExtStat *s) { return QLIBCFileStat(p, 0x40000001, s); }, 819,
       false, 0x40000001},
      {"caseless stat",
       [](const char *p, QuonExtStat *s) { return QLIBCFileCaselessStat(p, 0x40000001, s); }, 819,
       false, 0x50000001},
      {"fstat", [](const char *, QuonExtStat *s) { return QLIBCFileFStat(7, 0x40000001, s); }, 820,
       true, 0x40000001},
      {"lstat", [](const char *p, QuonExtStat *s) { return QLIBCFileLStat(p, 0x40000001, s); }, 821,
       false, 0x40000001},
      {"caseless lstat",
       [](const char *p, QuonExtStat *s) { return QLIBCFileCaselessLStat(p, 0x40000001, s); }, 821,
       false, 0x50000001},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    g_fake.calls.clear();
    // A fresh record keeps the inode number of the previous case from satisfying the last check.
    st = QuonExtStat{};
    ASSERT_EQ(c.op(path, &st), 0);
    ASSERT_EQ(g_fake.calls.size(), 1u);
    EXPECT_EQ(g_fake.calls[0].nr, c.nr);
    // The descriptor variant passes 7 here. The others must hand over the caller's own pointer,
    // not a copy of the path.
    EXPECT_EQ(g_fake.calls[0].a1, c.byFd ? 7L : reinterpret_cast<long>(path));
    EXPECT_EQ(g_fake.calls[0].req, c.req);
    EXPECT_EQ(st.stStat.st_ino, 4242u);
  }
}

// The bits 0x1c0 count only when 0x200 is set too; otherwise they are cleared and the rest is
// kept. So 0x3c0 stays whole, 0x1c1 becomes 0x1, and 0xFFFFFDFF, which lacks 0x200, becomes
// 0xFFFFFC3F.
TEST_F(FakeKernel, AttributeWordCleanUp) {
  struct {
    uint32_t kernel;
    unsigned req;
    uint32_t want;
  } cases[] = {
      {0x1c0, QUONST_ATTR, 0},         {0x3c0, QUONST_ATTR, 0x3c0},
      {0x200, QUONST_ATTR, 0x200},     {0x1c1, QUONST_ATTR, 0x1},
      {0xFFFFFDFF, QUONST_ATTR, 0xFFFFFC3F},
      {0x1c0, QUONST_ATTR | QUONST_STAT, 0},
  };
  for (const auto &c : cases) {
    g_fake.answer.uAttr = c.kernel;
    QuonExtStat st{};
    ASSERT_EQ(QLIBCFileStat("/x", c.req, &st), 0);
    EXPECT_EQ(st.uAttr, c.want) << std::hex << c.kernel;
  }
  // Without the request bit, the word is the kernel's business.
  QuonExtStat st{};
  // A value the clean-up would turn into 0. The fake does not write the word without its request
  // bit, so finding it unchanged shows that the clean-up was skipped as well.
  st.uAttr = 0x1c0;
  ASSERT_EQ(QLIBCFileStat("/x", QUONST_STAT, &st), 0);
  EXPECT_EQ(st.uAttr, 0x1c0u);
}

// Seconds of 0, -1 or 0xFFFFFFFF mean that no creation time is kept, and the earliest of the other
// times replaces it. If the request lacked the standard fields, a second call with 0x1 fetches
// them, keeping the caseless bit. A value of -2 is a real time before 1970.
TEST_F(FakeKernel, CreationTimeFromTheKernelOrTheEarliestTime) {
  struct {
    const char *what;
    int64_t crSec;
    unsigned req;
    bool caseless;
    size_t calls;
    unsigned secondReq;
    struct timespec want;
  } cases[] = {
      {"kept", 123, 0x8, false, 1, 0, {123, 0}},
      {"none, one call with the standard fields", 0, 0x9, false, 1, 0, {200, 5}},
      {"none, second call", 0, 0x8, false, 2, 0x1, {200, 5}},
      {"none, caseless second call", 0, 0x8, true, 2, 0x10000001, {200, 5}},
      {"-1 is none", -1, 0x8, false, 2, 0x1, {200, 5}},
      {"32-bit -1 is none", 0xFFFFFFFF, 0x8, false, 2, 0x1, {200, 5}},
      {"-2 is a time", -2, 0x8, false, 1, 0, {-2, 0}},
      {"not asked", 0, 0x1, false, 1, 0, {0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    g_fake.calls.clear();
    g_fake.answer.tsCrTime = {c.crSec, 0};
    // Zeroed so that the "not asked" case can tell an untouched creation time, {0, 0}, from a
    // derived one.
    QuonExtStat st{};
    ASSERT_EQ(c.caseless ? QLIBCFileCaselessStat("/x", c.req, &st) : QLIBCFileStat("/x", c.req, &st),
              0);
    ASSERT_EQ(g_fake.calls.size(), c.calls);
    if (c.calls == 2) {
      EXPECT_EQ(g_fake.calls[1].req, c.secondReq);
    }
    EXPECT_EQ(st.tsCrTime.tv_sec, c.want.tv_sec);
    EXPECT_EQ(st.tsCrTime.tv_nsec, c.want.tv_nsec);
  }
}

// Calls the helper directly, so no fake is needed. Times whose seconds are 0, -1 or 0xFFFFFFFF are
// passed over, and nanoseconds decide between equal seconds: {200, 4} beats {200, 5}.
TEST(EarliestTime, Cases) {
  struct {
    struct timespec a, m, c, want;
  } cases[] = {
      {{300, 0}, {200, 5}, {250, 0}, {200, 5}},  // modification earliest
      {{100, 0}, {200, 5}, {250, 0}, {100, 0}},  // access earliest
      {{300, 0}, {200, 5}, {200, 4}, {200, 4}},  // change earlier by nanoseconds
      {{200, 5}, {200, 5}, {200, 5}, {200, 5}},  // all equal
      {{0, 0}, {200, 5}, {250, 0}, {200, 5}},    // no access time: next earliest
      {{-1, 0}, {200, 5}, {150, 0}, {150, 0}},
      {{0xFFFFFFFF, 0}, {200, 5}, {250, 0}, {200, 5}},
  };
  for (const auto &c : cases) {
    struct stat st{};
    st.st_atim = c.a;
    st.st_mtim = c.m;
    st.st_ctim = c.c;
    const struct timespec got = quon::xstat::earliest_time(st);
    EXPECT_EQ(got.tv_sec, c.want.tv_sec) << c.a.tv_sec << " " << c.m.tv_sec << " " << c.c.tv_sec;
    EXPECT_EQ(got.tv_nsec, c.want.tv_nsec) << c.a.tv_sec << " " << c.m.tv_sec << " " << c.c.tv_sec;
  }
}

TEST_F(FakeKernel, KernelFailures) {
  QuonExtStat st{};
  g_fake.errnos = {EIO};
  EXPECT_EQ(QLIBCFileStat("/x", 0x9, &st), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_READ_FAILED);
  EXPECT_EQ(g_fake.calls.size(), 1u);  // a real failure: no stand-in

  // Restarts the error script, so the 0 below applies to the next call and EACCES to the one after
  // it.
  g_fake.calls.clear();
  g_fake.errnos = {0, EACCES};  // the second call, for the times, fails
  // With no creation time and a request of 0x8 alone, the second call becomes necessary, and its
  // failure must fail the whole operation.
  g_fake.answer.tsCrTime = {0, 0};
  EXPECT_EQ(QLIBCFileStat("/x", 0x8, &st), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_READ_FAILED);
  EXPECT_STREQ(QLIBCErrorGetFile(), "file_stat");
}

TEST_F(FakeKernel, MissingCallFallsBackToTheSystemsStatus) {
  quon_test::TempDir d;
  quon_test::write_file(d.file("f"), "abc");
  struct stat want;
  ASSERT_EQ(stat(d.file("f").c_str(), &want), 0);
  // Just the first call is scripted to fail. A retry through the fake would succeed with inode
  // 4242 and be caught below.
  g_fake.errnos = {ENOSYS};
  QuonExtStat st{};
  ASSERT_EQ(QLIBCFileStat(d.file("f").c_str(), QUONST_STAT, &st), 0);
  EXPECT_EQ(g_fake.calls.size(), 1u);
  EXPECT_EQ(st.stStat.st_ino, want.st_ino);  // not the fake's 4242
  EXPECT_EQ(st.stStat.st_size, 3);
}

// Without a caller's record the request is 0x9, so one call brings both the creation time and the
// times to fall back on. With a record it is 0x8, and the fallback uses that record's times.
// Either way there is one call.
TEST_F(FakeKernel, CreateTimeGet) {
  struct {
    const char *what;
    bool withRecord;
    int caseless;
    int64_t crSec;
    unsigned req;
    int64_t want;
  } cases[] = {
      {"kept", false, 0, 77, 0x9, 77},
      {"kept, record given", true, 0, 77, 0x8, 77},
      {"caseless", false, 1, 77, 0x10000009, 77},
      {"only 1 means caseless", false, 2, 77, 0x9, 77},
      {"none: the kernel's times", false, 0, 0, 0x9, 200},
      {"none: the caller's times", true, 0, 0, 0x8, 50},
  };
  // The earliest time here is 50 and the fake's is 200, so the result tells which set of times was
  // used.
  QuonExtStat mine{};
  mine.stStat.st_atim = {60, 0};
  mine.stStat.st_mtim = {50, 0};
  mine.stStat.st_ctim = {70, 0};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    g_fake.calls.clear();
    g_fake.answer.tsCrTime = {c.crSec, 0};
    struct timespec t{};
    ASSERT_EQ(QLIBCFileCreateTimeGet("/x", c.withRecord ? &mine : nullptr, c.caseless, &t), 0);
    ASSERT_EQ(g_fake.calls.size(), 1u);
    EXPECT_EQ(g_fake.calls[0].nr, 819);
    EXPECT_EQ(g_fake.calls[0].req, c.req);
    EXPECT_EQ(t.tv_sec, c.want);
  }
  g_fake.calls.clear();
  g_fake.errnos = {EIO};
  struct timespec t{};
  EXPECT_EQ(QLIBCFileCreateTimeGet("/x", nullptr, 0, &t), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_READ_FAILED);
}

// The creation time is the third element of the array; the first two must not reach the call.
TEST_F(FakeKernel, SettingTheCreationTime) {
  const struct timespec times[3] = {{1, 0}, {2, 0}, {1500000000, 99}};
  ASSERT_EQ(QLIBCFileUTime("/some/file", QUON_UTIME_CRTIME, times), 0);
  ASSERT_EQ(g_fake.calls.size(), 1u);
  EXPECT_EQ(g_fake.calls[0].nr, 802);
  EXPECT_EQ(g_fake.crPath, "/some/file");
  EXPECT_EQ(g_fake.crSet.tv_sec, 1500000000);
  EXPECT_EQ(g_fake.crSet.tv_nsec, 99);

  // A refusal and a missing call both become ERR_NOT_PERMITTED, while the other errors tried here,
  // including a missing file, become ERR_UNKNOWN.
  struct {
    int err;
    int code;
  } cases[] = {{EPERM, ERR_NOT_PERMITTED}, {EACCES, ERR_NOT_PERMITTED},
               {ENOSYS, ERR_NOT_PERMITTED}, {EIO, ERR_UNKNOWN}, {ENOENT, ERR_UNKNOWN}};
  for (const auto &c : cases) {
    // Without this the call index would grow past the one-entry script, and later cases would
    // succeed.
    g_fake.calls.clear();
    g_fake.errnos = {c.err};
    EXPECT_EQ(QLIBCFileUTime("/some/file", QUON_UTIME_CRTIME, times), -1) << c.err;
    EXPECT_EQ(QLIBCErrGet(), c.code) << c.err;
  }
}
