// The thread-local error state and its getters, and the error-log file appender.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "quon_test.hpp"

using quon_test::TempDir;

TEST(ErrorState, FreshThreadHasRecordedNothing) {
  int code = -1, line = -1;
  const char *file = "sentinel";
  std::thread([&] {
    code = QLIBCErrGet();
    file = QLIBCErrorGetFile();
    line = QLIBCErrorGetLine();
  }).join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(line, 0);
}

TEST(ErrorState, SetExStoresThePointerAndIsSeenThroughQuonerrno) {
  static const char unit[] = "some_unit";
  QLIBCErrSetEx(0x2000, unit, 7);
  EXPECT_EQ(quonerrno, 0x2000);
  EXPECT_EQ(QLIBCErrGet(), 0x2000);
  EXPECT_EQ(QLIBCErrorGetFile(), unit);  // the very pointer, not a copy
  EXPECT_EQ(QLIBCErrorGetLine(), 7);
  quonerrno = 0;  // callers may clear the code directly
  EXPECT_EQ(QLIBCErrGet(), 0);
}

TEST(ErrorState, ThreadsDoNotSeeEachOthersState) {
  QLIBCErrSetEx(ERR_LOCK_FAILED, "main_unit", 11);
  int seenInOther = -1;
  std::thread([&] {
    QLIBCErrSetEx(ERR_TIMEOUT, "other_unit", 22);
    seenInOther = QLIBCErrGet();
  }).join();
  EXPECT_EQ(seenInOther, ERR_TIMEOUT);
  EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
  EXPECT_STREQ(QLIBCErrorGetFile(), "main_unit");
  EXPECT_EQ(QLIBCErrorGetLine(), 11);
}

TEST(ErrorState, SuccessLeavesTheEarlierFailureReadable) {
  ASSERT_EQ(QLIBCErrLogSet(nullptr, "x"), -1);
  const char *unit = QLIBCErrorGetFile();
  int line = QLIBCErrorGetLine();
  TempDir dir;
  ASSERT_EQ(QLIBCErrLogSet(dir.file("ok.log").c_str(), "fine"), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCErrorGetFile(), unit);
  EXPECT_EQ(QLIBCErrorGetLine(), line);
}

TEST(ErrLogSet, RefusesNullArgumentsAndCreatesNothing) {
  TempDir dir;
  const std::string path = dir.file("never.log");
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCErrLogSet(nullptr, "msg"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(QLIBCErrorGetFile(), "error_log_set");
  EXPECT_EQ(QLIBCErrLogSet(path.c_str(), nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_FALSE(quon_test::file_exists(path));
}

TEST(ErrLogSet, AppendsMessagesLiterallyWithNewlines) {
  TempDir dir;
  const std::string path = dir.file("new.log");
  ASSERT_EQ(QLIBCErrLogSet(path.c_str(), "first %d %s"), 0);  // not a format
  ASSERT_EQ(QLIBCErrLogSet(path.c_str(), ""), 0);             // a lone newline
  ASSERT_EQ(QLIBCErrLogSet(path.c_str(), "third"), 0);
  EXPECT_EQ(quon_test::read_file(path), "first %d %s\n\nthird\n");
}

TEST(ErrLogSet, MissingDirectoryIsAnOpenFailure) {
  EXPECT_EQ(QLIBCErrLogSet("/tmp/no/such/dir/x.log", "m"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_STREQ(QLIBCErrorGetFile(), "error_log_set");
  EXPECT_GT(QLIBCErrorGetLine(), 0);
}

// A message cut short or lost when the stream's buffer goes out (a file size
// limit reached part-way, a full device) is a failed append, not a success.
TEST(ErrLogSet, AppendCutShortAtTheFlushFails) {
  struct Case {
    const char *name;
    const char *path;  // nullptr: a file in a fresh directory
    long prefill;      // bytes already in it
    long limit;        // file size limit, 0 for none
    int want;          // result; the code is ERR_WRITE_FAILED when it is -1
    const char *content;  // what the file then holds (nullptr: not checked)
  } cases[] = {
      {"fits under the limit", nullptr, 0, 64, 0, "message\n"},
      {"cut part-way by the limit", nullptr, 60, 64, -1, nullptr},
      {"limit already reached", nullptr, 64, 64, -1, nullptr},
      {"device full", "/dev/full", 0, 0, -1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = c.path != nullptr ? c.path : dir.file("limited.log");
    if (c.path == nullptr) quon_test::write_file(path, std::string(static_cast<size_t>(c.prefill), 'x'));
    // In a child: the limit and the ignored SIGXFSZ are process-wide.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      if (c.limit > 0) {
        struct rlimit rl = {static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(10);
      }
      QLIBCErrSetEx(0, nullptr, 0);
      const int lowestFree = dup(0);
      close(lowestFree);
      const int r = QLIBCErrLogSet(path.c_str(), "message");
      if (r != c.want) _exit(11);
      if (r == -1 && (QLIBCErrGet() != ERR_WRITE_FAILED || std::string(QLIBCErrorGetFile()) != "error_log_set"))
        _exit(12);
      // Nothing stays open.
      if (dup(0) != lowestFree) _exit(13);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (c.content != nullptr) {
      EXPECT_EQ(quon_test::read_file(path), c.content);
    }
  }
}

TEST(ErrLogSet, ConcurrentAppendersKeepLinesWhole) {
  TempDir dir;
  const std::string path = dir.file("many.log");
  const std::string msgA(200, 'a'), msgB(200, 'b');
  std::thread ta([&] {
    for (int i = 0; i < 200; ++i) QLIBCErrLogSet(path.c_str(), msgA.c_str());
  });
  std::thread tb([&] {
    for (int i = 0; i < 200; ++i) QLIBCErrLogSet(path.c_str(), msgB.c_str());
  });
  ta.join();
  tb.join();
  std::string all = quon_test::read_file(path);
  size_t lines = 0, pos = 0;
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    std::string line = all.substr(pos, nl - pos);
    EXPECT_TRUE(line == msgA || line == msgB) << "mixed line at " << pos;
    ++lines;
    pos = nl + 1;
  }
  EXPECT_EQ(lines, 400u);
}
