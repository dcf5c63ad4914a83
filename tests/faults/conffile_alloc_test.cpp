// Every allocation of the pair readers, the sectioned-file operations and the
// key rewrites fails in turn: each run reports its code (or still succeeds),
// leaks nothing, and a failed rewrite leaves the file exactly as it was.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

#include "fault_driver.hpp"
#include "quon_test.hpp"

using quon_fault::expect_clean_failures;
using quon_test::read_file;
using quon_test::write_file;

namespace {

std::string sectioned() {
  std::string text = "# top\n";
  for (int s = 0; s < 20; ++s) {
    text += "[s" + std::to_string(s) + "]\n";
    for (int k = 0; k < 10; ++k) text += "key" + std::to_string(k) + " = value " + std::to_string(s) + "\n";
  }
  // A long line makes the line reader grow its buffer several times.
  return text + "[long]\nlong=" + std::string(20000, 'x') + "\n";
}

// File access without allocating: these run inside the measured operation.
using quon_test::file_holds_noalloc;
using quon_test::write_file_noalloc;

}  // namespace

TEST(AllocationFailure, PairAndSectionReaders) {
  quon_test::TempDir dir;
  const std::string path = dir.file("s.conf");
  write_file(path, sectioned());
  const std::initializer_list<int> codes = {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED};
  expect_clean_failures("QLIBCFileGetPair", [&] {
    SzHash *h = QLIBCSzHashAlloc(512);
    bool ok = h != nullptr && QLIBCFileGetPair(path.c_str(), &h) == 11;
    QLIBCSzHashFree(h);
    return ok;
  }, codes);
  expect_clean_failures("QLIBCFileGetKeys", [&] {
    SzHash *h = QLIBCSzHashAlloc(512);
    bool ok = h != nullptr && QLIBCFileGetKeys(path.c_str(), nullptr, &h, "=") == 11;
    QLIBCSzHashFree(h);
    return ok;
  }, codes);
  expect_clean_failures("QLIBCFileEnumSection", [&] {
    SzList *l = QLIBCSzListAlloc(512);
    bool ok = l != nullptr && QLIBCFileEnumSection(path.c_str(), &l) == 21;
    QLIBCSzListFree(l);
    return ok;
  }, codes);
  expect_clean_failures("QLIBCFileGetSection", [&] {
    SzHash *h = QLIBCSzHashAlloc(512);
    bool ok = h != nullptr && QLIBCFileGetSection(path.c_str(), "long", &h) == 1;
    QLIBCSzHashFree(h);
    return ok;
  }, codes);
  expect_clean_failures("QLIBCFileGetSectionValue", [&] {
    char out[32];
    return QLIBCFileGetSectionValue(path.c_str(), "s19", "key9", out, sizeof out) == 0;
  }, {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED, ERR_SECTION_NOT_FOUND});
}

TEST(AllocationFailure, SectionAndKeyRewrites) {
  quon_test::TempDir dir;
  const std::string path = dir.file("s.conf");
  const std::string before = sectioned();
  const std::initializer_list<int> codes = {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED, ERR_WRITE_FAILED};
  struct Op {
    const char *name;
    std::function<int(SzHash *)> run;
  } ops[] = {
      {"QLIBCFileSetSection", [&](SzHash *h) { return QLIBCFileSetSection(path.c_str(), "s3", "renamed", h, nullptr); }},
      {"QLIBCFileRemoveSection", [&](SzHash *) { return QLIBCFileRemoveSection(path.c_str(), "s3"); }},
      {"QLIBCFileAddSectionAtomic", [&](SzHash *h) { return QLIBCFileAddSectionAtomic(path.c_str(), "new", h, nullptr); }},
      {"QLIBCFileSetKeys", [&](SzHash *h) { return QLIBCFileSetKeys(path.c_str(), h, nullptr, nullptr) >= 1 ? 1 : -1; }},
  };
  for (const auto &op : ops) {
    std::string after;
    expect_clean_failures(op.name, [&] {
      EXPECT_TRUE(write_file_noalloc(path.c_str(), before));
      SzHash *h = QLIBCSzHashAlloc(512);
      bool ok = h != nullptr && QLIBCSzHashSetValue(&h, "key1", "changed") >= 0 && op.run(h) == 1;
      QLIBCSzHashFree(h);
      if (ok && after.empty()) after = read_file(path);  // the run without injection
      // A failure leaves the old file; a success gives the same new file each time.
      EXPECT_TRUE(file_holds_noalloc(path.c_str(), ok ? after : before)) << op.name;
      return ok;
    }, codes);
  }
}
