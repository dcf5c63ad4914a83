// Every allocation of the string and look-up operations fails in turn: each
// run reports ERR_OUT_OF_MEMORY (or still succeeds) and leaks nothing.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fault_driver.hpp"
#include "quon_test.hpp"

using quon_fault::expect_clean_failures;

namespace {

std::string big_file() {
  std::string text = "# settings\n";
  for (int i = 0; i < 200; ++i) text += "key" + std::to_string(i) + "=\"value " + std::to_string(i) + "\"\n";
  // A long line makes the line reader grow its buffer several times.
  text += "long=" + std::string(20000, 'x') + "\n";
  return text;
}

}  // namespace

TEST(AllocationFailure, StringBuilding) {
  const std::string ys(5000, 'y');
  expect_clean_failures("QLIBCStrGet", [&] {
    char *s = QLIBCStrGet("%s-%d-%s", "abc", 42, ys.c_str());
    bool ok = s != nullptr && std::strncmp(s, "abc-42-yyy", 10) == 0 && std::strlen(s) == 5007;
    QLIBCStrPut(s);
    return ok;
  });
  expect_clean_failures("QLIBCStrGetEx", [] {
    size_t cb = 0;
    int64_t len = 0;
    char *s = QLIBCStrGetEx(nullptr, &cb, &len, "%0*d", 3000, 7);
    bool ok = s != nullptr && len == 3000 && s[2999] == '7';
    std::free(s);
    return ok;
  });
  expect_clean_failures("QLIBCStrCat", [] {
    char *buf = nullptr;
    int cb = 0;
    bool ok = true;
    for (int i = 0; i < 50 && ok; ++i) ok = QLIBCStrCat(&buf, &cb, "0123456789abcdef") >= 0;
    ok = ok && buf != nullptr && std::strlen(buf) == 800;
    std::free(buf);
    return ok;
  });
  expect_clean_failures("QLIBCStrJoin", [] {
    char a[] = "alpha", b[] = "beta", c[] = "gamma";
    char *items[] = {a, b, c};
    char *buf = nullptr;
    int cb = 0;
    bool ok = QLIBCStrJoin(items, 3, ", ", &buf, &cb) >= 0 && buf != nullptr &&
              std::strcmp(buf, "alpha, beta, gamma") == 0;
    std::free(buf);
    return ok;
  });
  expect_clean_failures("QLIBCCheckAndRealloc", [] {
    void *p = nullptr;
    size_t cb = 0;
    bool ok = QLIBCCheckAndRealloc(&p, &cb, 100) == 0 && QLIBCCheckAndRealloc(&p, &cb, 100000) == 0 &&
              cb >= 100000;
    std::free(p);
    return ok;
  });
}

TEST(AllocationFailure, KeyValueLookup) {
  quon_test::TempDir dir;
  const std::string path = dir.file("settings.conf");
  quon_test::write_file(path, big_file());
  // fopen's own allocation failing is an open failure of the file.
  expect_clean_failures("QLIBCFileGetKeyValue", [&] {
    char out[64];
    return QLIBCFileGetKeyValue(path.c_str(), "key150", out, sizeof out, 0) == 10 &&
           std::strcmp(out, "value 150") == 0;
  }, {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED});
  expect_clean_failures("QLIBCFileCheckKeyValue", [&] {
    return QLIBCFileCheckKeyValue(path.c_str(), "key7", "VALUE 7", 0) == 1;
  }, {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED});
  // A value beyond the first buffer takes the heap.
  const std::string longPath = dir.file("long.conf");
  quon_test::write_file(longPath, "key=" + std::string(3000, 'v') + "\n");
  const std::string longValue(3000, 'V');
  expect_clean_failures("QLIBCFileCheckKeyValue long", [&] {
    return QLIBCFileCheckKeyValue(longPath.c_str(), "key", longValue.c_str(), 0) == 1;
  }, {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED});
  expect_clean_failures("QLIBCFileMatchLineNo", [&] {
    return QLIBCFileMatchLineNo(path.c_str(), "key3=\"value 3\"") == 5;
  }, {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED});
}

// The driver itself: it must see a leak on a failure path, a wrong error
// code, and it must really reach every allocation.
TEST(AllocationFailure, DriverCatchesLeaksAndWrongCodes) {
  EXPECT_NONFATAL_FAILURE(expect_clean_failures("leaky", [] {
    void *a = std::malloc(16);
    void *b = a != nullptr ? std::malloc(16) : nullptr;
    if (a == nullptr || b == nullptr) {  // forgets a when b fails
      QLIBCErrSetEx(ERR_OUT_OF_MEMORY, "leaky", 1);
      return false;
    }
    std::free(a);
    std::free(b);
    return true;
  }), "leaked");
  EXPECT_NONFATAL_FAILURE(expect_clean_failures("wrong code", [] {
    void *a = std::malloc(16);
    if (a == nullptr) QLIBCErrSetEx(ERR_OPEN_FAILED, "wrong", 1);
    std::free(a);
    return a != nullptr;
  }), "error code");
  int runs = 0;
  expect_clean_failures("three allocations", [&] {
    ++runs;
    void *p[3] = {std::malloc(1), std::malloc(2), std::malloc(3)};
    bool ok = p[0] && p[1] && p[2];
    for (void *q : p) std::free(q);
    if (!ok) QLIBCErrSetEx(ERR_OUT_OF_MEMORY, "three", 1);
    return ok;
  });
  EXPECT_EQ(runs, 5);  // the warm-up, one failing run per allocation, the clean run
}
