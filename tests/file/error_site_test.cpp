// Guards where a file operation's failure is recorded: a failure found by a
// helper (the line edit driver, the section writer, the extended status
// steps, the lock files) names the unit the caller called, at the line of
// that unit's own source file that holds the check which records it.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <functional>
#include <string>
#include <sys/stat.h>

#include "lock_support.hpp"
#include "quon_test.hpp"

using quon_test::line_holding;
using quon_test::source_line;

namespace {

bool records(const std::string &line) {
  for (const char *m : {"QUON_FAIL_WITH(", "QUON_SET_ERR(", "QUON_REQUIRE(", "QUON_CHECK_ARG("})
    if (line.find(m) != std::string::npos) return true;
  return false;
}

struct OneSection {
  SzHash *h = QLIBCSzHashAlloc(64);
  OneSection() { QLIBCSzHashSetValue(&h, "k", "v"); }
  ~OneSection() { QLIBCSzHashFree(h); }
};

}  // namespace

TEST(ErrorSite, HelperFailuresRecordACheckOfTheCalledUnit) {
  quon_test::TempDir dir;
  const std::string file = dir.file("f.conf");
  const std::string content = "a=1\n[s]\nk=1\n";
  const std::string ds = dir.path();
  OneSection pairs;
  struct {
    const char *name;
    std::function<int()> run;
    int want;  // the return value
    int code;
    const char *unit, *source;
    const char *check;  // text only the recording check's line holds
  } cases[] = {
      // The extended status helper finds the failure.
      {"stat: missing file", [] { QuonExtStat st; return QLIBCFileStat("/nonexistent/x", QUONST_STAT, &st); },
       -1, ERR_READ_FAILED, "file_stat", "src/file/file_stat.cpp", "QUON_FAIL_WITH(e, -1)"},
      {"fstat: closed descriptor", [] { QuonExtStat st; return QLIBCFileFStat(999, QUONST_STAT, &st); },
       -1, ERR_READ_FAILED, "file_stat", "src/file/file_f_stat.cpp", "QUON_FAIL_WITH(e, -1)"},
      // The line edit driver: the old file does not open, or the action
      // refuses a line.
      {"line comment: directory", [&] { return QLIBCFileLineComment(ds.c_str(), "a", 0); },
       -1, ERR_OPEN_FAILED, "file_line_comment", "src/file/file_line_comment.cpp", "if (e != 0)"},
      {"remove key: directory", [&] { return QLIBCFileRemoveKey(ds.c_str(), "a"); },
       -1, ERR_OPEN_FAILED, "file_remove_key", "src/file/file_remove_key.cpp", "if (why == 0 || edit.not_regular())"},
      {"append key: key exists", [&] { return QLIBCFileAppendKey(file.c_str(), "a", "2", nullptr); },
       0, ERR_KEY_EXISTS, "file_append_key", "src/file/file_append_key.cpp", "QUON_SET_ERR(ERR_KEY_EXISTS)"},
      {"replace: nothing to replace", [&] { return QLIBCFileReplaceSubStr(file.c_str(), "zz", "y"); },
       0, ERR_KEY_NOT_FOUND, "file_replace_sub_str", "src/file/file_replace_sub_str.cpp",
       "QUON_FAIL_WITH(ERR_KEY_NOT_FOUND"},
      // The section writer refuses the format.
      {"modify section: bad format",
       [&] { return QLIBCIFileModifySection(file.c_str(), "s", nullptr, pairs.h, 1, "%s:%s\n"); },
       -1, ERR_BAD_PARAMETER, "file_modify_section", "src/file/file_modify_section.cpp", "if (e != 0)"},
      {"add section: bad format",
       [&] { return QLIBCFileAddSectionAtomic(file.c_str(), "n", pairs.h, "%s=%s"); },
       -1, ERR_BAD_PARAMETER, "file_add_section_atomic", "src/file/file_add_section_atomic.cpp",
       "quon::put_section("},
      // The lock-file helper finds a directory where a lock file belongs.
      {"lock check: lock file is a directory",
       [] {
         lock_test::fresh_lock_dir();
         mkdir(lock_test::kGroupLock.c_str(), 0755);
         return QLIBCILockCheckDir();
       },
       -1, ERR_OPEN_FAILED, "file_lock_check_dir", "src/file/file_lock_check_dir.cpp", "check_lock_files()"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    quon_test::write_file(file, content);
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(c.run(), c.want);
    EXPECT_EQ(QLIBCErrGet(), c.code);
    EXPECT_STREQ(QLIBCErrorGetFile(), c.unit);
    const int want = line_holding(c.source, c.check);
    ASSERT_GT(want, 0) << c.source << " has no single line holding " << c.check;
    EXPECT_EQ(QLIBCErrorGetLine(), want) << source_line(c.source, QLIBCErrorGetLine());
    EXPECT_TRUE(records(source_line(c.source, want))) << c.source << ":" << want;
    EXPECT_EQ(quon_test::read_file(file), content);
  }
  lock_test::fresh_lock_dir();
}
