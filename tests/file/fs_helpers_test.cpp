// File-system helpers: existence, touch, directory checks, time stamps, extended status.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "lock_support.hpp"
#include "quon_test.hpp"

using quon_test::TempDir;
using quon_test::write_file;

namespace {
// Plants a code and line that stand for "nothing recorded since". Starting from a cleared error
// would not reveal a function that clears the error itself.
void reset_error() { QLIBCErrSetEx(0x7700, "sentinel", 1); }
// Checks the line as well as the code, so recording the same code from elsewhere would still show.
bool error_untouched() { return QLIBCErrGet() == 0x7700 && QLIBCErrorGetLine() == 1; }

// Casts nothing and checks nothing: nanoseconds are passed through as given, so callers keep them
// below one second.
struct timespec ts(int64_t s, long ns) { return {s, ns}; }
}  // namespace

// The type is judged after following links, so a link to a file counts, while a link to a
// directory, a dangling link and a FIFO do not. The answer is 1 or 0, and a null path is simply 0,
// without an error being recorded.
TEST(FileExist, OnlyRegularFilesLinksFollowed) {
  TempDir d;
  write_file(d.file("file"), "x");
  mkdir(d.file("dir").c_str(), 0755);
  symlink(d.file("file").c_str(), d.file("to-file").c_str());
  symlink(d.file("missing").c_str(), d.file("dangling").c_str());
  symlink(d.file("dir").c_str(), d.file("to-dir").c_str());
  mkfifo(d.file("fifo").c_str(), 0644);
  struct {
    std::string name;
    int want;
  } cases[] = {{"file", 1}, {"to-file", 1}, {"dir", 0},     {"to-dir", 0},
               {"dangling", 0}, {"missing", 0}, {"fifo", 0}};
  for (const auto &c : cases) EXPECT_EQ(QLIBCFileExist(d.file(c.name).c_str()), c.want) << c.name;
  reset_error();
  EXPECT_EQ(QLIBCFileExist(nullptr), 0);
  EXPECT_TRUE(error_untouched());
}

// Unlike the touch command, this leaves the times of an existing file as they are; it just makes
// sure that the file exists.
TEST(FileTouch, CreatesMissingAndLeavesExistingAlone) {
  TempDir d;
  const std::string old = d.file("old");
  write_file(old, "content");
  // A date far in the past, with different nanoseconds for access and modification, so that any
  // refresh of either time would show.
  const struct timespec past[2] = {ts(1000000000, 5), ts(1000000000, 7)};
  ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), past, 0), 0);
  EXPECT_EQ(QLIBCFileTouch(old.c_str()), 0);
  struct stat st;
  // The status is taken before the content is read, because reading the file may itself update the
  // access time checked below.
  ASSERT_EQ(stat(old.c_str(), &st), 0);
  EXPECT_EQ(quon_test::read_file(old), "content");
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 5);

  EXPECT_EQ(QLIBCFileTouch(d.file("new").c_str()), 0);
  ASSERT_EQ(stat(d.file("new").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
}

// These failures return -1 and write a log line, but leave the recorded error alone. A caller that
// looks at the error code after such a failure sees whatever was there before.
TEST(FileTouch, FailuresAreLoggedWithoutACode) {
  TempDir d;
  symlink(d.file("target").c_str(), d.file("link").c_str());
  mkdir(d.file("dir").c_str(), 0755);
  // A missing parent directory, a link whose target does not exist, and a directory. The link case
  // must fail rather than create the target.
  for (std::string path : {d.file("no/such/dir/file"), d.file("link"), d.file("dir")}) {
    SCOPED_TRACE(path);
    // Cleared for each path so that the log checks can be met only by the call below.
    quon_test::clear_log();
    reset_error();
    EXPECT_EQ(QLIBCFileTouch(path.c_str()), -1);
    EXPECT_TRUE(error_untouched());
    EXPECT_TRUE(quon_test::log_contains("file_touch:"));
    EXPECT_TRUE(quon_test::log_contains("file exist: " + path + ", errno="));
  }
  EXPECT_FALSE(quon_test::file_exists(d.file("target")));  // not created through the link
  quon_test::clear_log();
  // A null path is treated differently from the failures above: it is refused as a bad argument
  // and does record a code.
  EXPECT_EQ(QLIBCFileTouch(nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_TRUE(quon_test::log_contains("Bad parameters"));
}

// A result of 0 covers both "not a directory" and "could not tell", and the recorded error
// separates them. A missing path or a plain file leaves the error untouched, a path below a
// regular file records ERR_STAT_FAILED, and root, relative, empty and null paths are refused as
// bad parameters.
TEST(FileCheckDir, Cases) {
  TempDir d;
  write_file(d.file("file"), "x");
  // Reaches a directory through a link, so the check has to follow links to answer 1.
  symlink("/proc", d.file("to-proc").c_str());
  struct {
    const char *what;
    std::string path;
    bool null;
    int want;
    int err;  // -1: nothing recorded
  } cases[] = {
      {"proc", "/proc", false, 1, -1},
      {"link to a directory", d.file("to-proc"), false, 1, -1},
      {"regular file", d.file("file"), false, 0, -1},
      {"missing", d.file("missing"), false, 0, -1},
      {"under a file", d.file("file") + "/x", false, 0, ERR_STAT_FAILED},
      {"root", "/", false, 0, ERR_BAD_PARAMETER},
      {"relative", "proc", false, 0, ERR_BAD_PARAMETER},
      {"empty", "", false, 0, ERR_BAD_PARAMETER},
      {"null", "", true, 0, ERR_BAD_PARAMETER},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Needed in each round: without it, the code recorded by one case would still be there for the
    // next.
    reset_error();
    EXPECT_EQ(QLIBCFileCheckDir(c.null ? nullptr : c.path.c_str()), c.want);
    if (c.err < 0) {
      EXPECT_TRUE(error_untouched());
    } else {
      EXPECT_EQ(QLIBCErrGet(), c.err);
      EXPECT_STREQ(QLIBCErrorGetFile(), "file_check_dir");
    }
  }
}

// Three ways to the same file, by a link, by a descriptor and by its own name without following,
// must all give the fields that stat() gave.
TEST(FileStat, StandardFieldsMatchTheSystemsStatus) {
  TempDir d;
  write_file(d.file("file"), "twelve bytes");
  symlink(d.file("file").c_str(), d.file("link").c_str());
  struct stat want, wantLink;
  ASSERT_EQ(stat(d.file("file").c_str(), &want), 0);
  ASSERT_EQ(lstat(d.file("link").c_str(), &wantLink), 0);
  // The descriptor is opened but not read from, so the access time stays as stat() saw it.
  int fd = open(d.file("file").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  QuonExtStat got[3];
  ASSERT_EQ(QLIBCFileStat(d.file("link").c_str(), QUONST_STAT, &got[0]), 0);
  ASSERT_EQ(QLIBCFileFStat(fd, QUONST_STAT, &got[1]), 0);
  ASSERT_EQ(QLIBCFileLStat(d.file("file").c_str(), QUONST_STAT, &got[2]), 0);
  for (const QuonExtStat &g : got) {
    EXPECT_EQ(g.stStat.st_dev, want.st_dev);
    EXPECT_EQ(g.stStat.st_ino, want.st_ino);
    EXPECT_EQ(g.stStat.st_mode, want.st_mode);
    EXPECT_EQ(g.stStat.st_nlink, want.st_nlink);
    EXPECT_EQ(g.stStat.st_uid, want.st_uid);
    // A literal, the length of the text "twelve bytes", so the size is not checked merely against
    // another status call.
    EXPECT_EQ(g.stStat.st_size, 12);
    EXPECT_EQ(g.stStat.st_blocks, want.st_blocks);
    EXPECT_EQ(g.stStat.st_mtim.tv_sec, want.st_mtim.tv_sec);
    EXPECT_EQ(g.stStat.st_mtim.tv_nsec, want.st_mtim.tv_nsec);
    EXPECT_EQ(g.stStat.st_ctim.tv_nsec, want.st_ctim.tv_nsec);
    EXPECT_EQ(g.stStat.st_atim.tv_nsec, want.st_atim.tv_nsec);
  }
  // The one call that must stop at the link: it has to give the link's own inode and type, not
  // those of the file.
  QuonExtStat link;
  ASSERT_EQ(QLIBCFileLStat(d.file("link").c_str(), QUONST_STAT, &link), 0);
  EXPECT_TRUE(S_ISLNK(link.stStat.st_mode));
  EXPECT_EQ(link.stStat.st_ino, wantLink.st_ino);
  close(fd);
}

// The plain call must miss a path whose case differs, and the caseless call must find the same
// file. The first half relies on the temporary directory being on a case-sensitive file system.
TEST(FileStat, CaselessLookUp) {
  TempDir d;
  mkdir(d.file("MixedCase").c_str(), 0755);
  write_file(d.file("MixedCase/File.TXT"), "x");
  // The target is relative, so it is resolved from MixedCase, the directory that holds the link.
  symlink("File.TXT", d.file("MixedCase/Link").c_str());
  struct stat want, wantLink;
  ASSERT_EQ(stat(d.file("MixedCase/File.TXT").c_str(), &want), 0);
  ASSERT_EQ(lstat(d.file("MixedCase/Link").c_str(), &wantLink), 0);

  QuonExtStat st;
  const std::string lower = d.file("mixedcase/file.txt");
  EXPECT_EQ(QLIBCFileStat(lower.c_str(), QUONST_STAT, &st), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_READ_FAILED);
  // Wrong case in the directory, in the file name or in both, the exact name, a link that is
  // followed, and a path with a doubled slash and a "." component. Each must end at the inode of
  // File.TXT.
  for (const std::string &path : {lower, d.file("MIXEDCASE/FILE.txt"), d.file("MixedCase/File.TXT"),
                                  d.file("mixedcase/link"), d.file("mixedcase//./file.txt")}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(QLIBCFileCaselessStat(path.c_str(), QUONST_STAT, &st), 0);
    EXPECT_EQ(st.stStat.st_ino, want.st_ino);
  }
  // The name of the link is matched without regard to case, but the link itself is not followed.
  ASSERT_EQ(QLIBCFileCaselessLStat(d.file("MIXEDCASE/LINK").c_str(), QUONST_STAT, &st), 0);
  EXPECT_EQ(st.stStat.st_ino, wantLink.st_ino);
  EXPECT_TRUE(S_ISLNK(st.stStat.st_mode));
  // The caseless bit may also come from the caller.
  ASSERT_EQ(QLIBCFileCaselessStat(lower.c_str(), QUONST_STAT | QUONST_IS_CASELESS, &st), 0);

  // A missing last name, a missing directory, a file used as a directory, and a path longer than
  // Linux accepts. All of them give the same code.
  for (const std::string &path : {d.file("mixedcase/nothing"), d.file("other/file.txt"),
                                  d.file("mixedcase/file.txt/x"), "/tmp/" + std::string(5000, 'a')}) {
    // Shortened because one of the paths is over 5000 characters long.
    SCOPED_TRACE(path.substr(0, 80));
    reset_error();
    // Counted before the call, so that a directory left open on a failure path shows up as a
    // difference.
    const int fds = lock_test::fd_count();
    EXPECT_EQ(QLIBCFileCaselessStat(path.c_str(), QUONST_STAT, &st), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_READ_FAILED);
    EXPECT_STREQ(QLIBCErrorGetFile(), "file_stat");
    EXPECT_EQ(lock_test::fd_count(), fds);  // the directories scanned are closed
  }
}

// Each refused call must return -1, record its code under file_stat and log the failed condition
// word for word. That text holds the condition as the check spells it, with NULL written out in
// some and expanded in others, so rewording a check changes what is expected here. The caseless
// bit on a descriptor is refused with another code than on a path, and without a log line.
TEST(FileStat, ArgumentChecks) {
  QuonExtStat st;
  struct {
    const char *what;
    // A plain function pointer, so the lambdas in the table cannot capture; the record is handed
    // in as an argument instead.
    int (*call)(QuonExtStat *);
    int err;
    const char *logged;  // NULL: nothing logged
  } cases[] = {
      {"stat null path", [](QuonExtStat *s) { return QLIBCFileStat(nullptr, 1, s); },
       ERR_BAD_PARAMETER, "Invaild Argument (((void *)0) != szFilePath)=[0]"},
      {"stat null record", [](QuonExtStat *) { return QLIBCFileStat("/", 1, nullptr); },
       ERR_BAD_PARAMETER, "Invaild Argument (((void *)0) != pSt)=[0]"},
      {"stat caseless", [](QuonExtStat *s) { return QLIBCFileStat("/", 0x10000001, s); },
       ERR_BAD_PARAMETER, "Invaild Argument (!(flags & QUONST_IS_CASELESS))=[0]"},
      {"lstat caseless", [](QuonExtStat *s) { return QLIBCFileLStat("/", 0x10000000, s); },
       ERR_BAD_PARAMETER, "Invaild Argument (!(flags & QUONST_IS_CASELESS))=[0]"},
      {"lstat null path", [](QuonExtStat *s) { return QLIBCFileLStat(nullptr, 1, s); },
       ERR_BAD_PARAMETER, "Invaild Argument (((void *)0) != szFilePath)=[0]"},
      {"caseless null record", [](QuonExtStat *) { return QLIBCFileCaselessStat("/", 1, nullptr); },
       ERR_BAD_PARAMETER, "Invaild Argument (NULL != pSt)=[0]"},
      {"caseless lstat null path",
       [](QuonExtStat *s) { return QLIBCFileCaselessLStat(nullptr, 1, s); }, ERR_BAD_PARAMETER,
       "Invaild Argument (((void *)0) != szFilePath)=[0]"},
      {"fstat bad fd", [](QuonExtStat *s) { return QLIBCFileFStat(-1, 1, s); }, ERR_BAD_PARAMETER,
       "Invaild Argument (0 <= fd)=[0]"},
      {"fstat null record", [](QuonExtStat *) { return QLIBCFileFStat(0, 1, nullptr); },
       ERR_BAD_PARAMETER, "Invaild Argument (NULL != pSt)=[0]"},
      {"fstat caseless", [](QuonExtStat *s) { return QLIBCFileFStat(0, 0x10000001, s); },
       ERR_NOT_PERMITTED, nullptr},
      {"fstat closed fd", [](QuonExtStat *s) { return QLIBCFileFStat(999, 1, s); },
       ERR_READ_FAILED, nullptr},
      {"create time null path",
       [](QuonExtStat *) {
         struct timespec t;
         return QLIBCFileCreateTimeGet(nullptr, nullptr, 0, &t);
       },
       ERR_BAD_PARAMETER, "Invaild Argument (((void *)0) != szFilePath)=[0]"},
      {"create time null output",
       [](QuonExtStat *) { return QLIBCFileCreateTimeGet("/", nullptr, 0, nullptr); },
       ERR_BAD_PARAMETER, "Invaild Argument (NULL != pTimeSpec)=[0]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    quon_test::clear_log();
    // The sentinel proves that the code comes from this call, since two neighbouring cases often
    // expect the same one.
    reset_error();
    EXPECT_EQ(c.call(&st), -1);
    EXPECT_EQ(QLIBCErrGet(), c.err);
    EXPECT_STREQ(QLIBCErrorGetFile(), "file_stat");
    if (c.logged) {
      EXPECT_TRUE(quon_test::log_contains("file_stat:"));
      EXPECT_TRUE(quon_test::log_contains(c.logged));
    } else {
      // Cases without an expected text must leave the log completely empty, not merely free of the
      // argument message.
      EXPECT_TRUE(quon_test::log_lines().empty());
    }
  }
}

TEST(FileStat, CreationTimeOnThisKernel) {
  // /proc keeps no creation times: the earliest of the other times stands in.
  struct stat want;
  ASSERT_EQ(stat("/proc/self/status", &want), 0);
  // The expected value is worked out here independently of the library's own helper, comparing
  // seconds first and nanoseconds when they are equal.
  struct timespec earliest = want.st_mtim;
  for (const struct timespec &t : {want.st_ctim, want.st_atim})
    if (t.tv_sec < earliest.tv_sec || (t.tv_sec == earliest.tv_sec && t.tv_nsec < earliest.tv_nsec))
      earliest = t;
  // The creation time alone, with the standard fields, and with one further bit. The derived value
  // must not depend on what else was asked for.
  for (unsigned req : {0x8u, 0x9u, 0xBu}) {
    QuonExtStat st{};
    ASSERT_EQ(QLIBCFileStat("/proc/self/status", req, &st), 0) << req;
    EXPECT_EQ(st.tsCrTime.tv_sec, earliest.tv_sec) << req;
    EXPECT_EQ(st.tsCrTime.tv_nsec, earliest.tv_nsec) << req;
  }
  struct timespec t{};
  ASSERT_EQ(QLIBCFileCreateTimeGet("/proc/self/status", nullptr, 0, &t), 0);
  EXPECT_EQ(t.tv_sec, earliest.tv_sec);

  // Where the file system keeps one, it is the birth time statx reports.
  TempDir d;
  write_file(d.file("f"), "x");
  struct statx sx;
  ASSERT_EQ(statx(AT_FDCWD, d.file("f").c_str(), 0, STATX_BTIME, &sx), 0);
  QuonExtStat st{};
  ASSERT_EQ(QLIBCFileStat(d.file("f").c_str(), QUONST_CRTIME, &st), 0);
  // The file is named "f", so "F" is found just because the third argument asks for a caseless
  // look-up.
  ASSERT_EQ(QLIBCFileCreateTimeGet(d.file("F").c_str(), nullptr, 1, &t), 0);  // caseless
  // statx succeeds even when the file system has no birth time and reports that through its mask.
  // In that case only the success of the calls above is checked.
  if (sx.stx_mask & STATX_BTIME) {
    EXPECT_EQ(st.tsCrTime.tv_sec, sx.stx_btime.tv_sec);
    EXPECT_EQ(st.tsCrTime.tv_nsec, sx.stx_btime.tv_nsec);
    EXPECT_EQ(t.tv_nsec, sx.stx_btime.tv_nsec);
  }
  // The same name without the caseless argument must fail, which shows that the match above did
  // not come from a caseless file system.
  EXPECT_EQ(QLIBCFileCreateTimeGet(d.file("F").c_str(), nullptr, 0, &t), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_READ_FAILED);
}

// The first element of the array sets the access time and the second the modification time. The
// third, {1, 0}, is for the creation time and must have no effect under this flag.
TEST(FileUTime, AccessAndModificationTimes) {
  TempDir d;
  const std::string f = d.file("f");
  write_file(f, "x");
  const struct timespec times[3] = {ts(1100000000, 11), ts(1200000000, 22), ts(1, 0)};
  ASSERT_EQ(QLIBCFileUTime(f.c_str(), QUON_UTIME_ATIME_MTIME, times), 0);
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1100000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 11);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 22);

  // Read before the call, so the times set to "now" cannot be earlier. Only seconds are compared.
  const time_t before = time(nullptr);
  ASSERT_EQ(QLIBCFileUTime(f.c_str(), QUON_UTIME_ATIME_MTIME, nullptr), 0);  // now
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_GE(st.st_mtim.tv_sec, before);
  EXPECT_GE(st.st_atim.tv_sec, before);

  // Not through a final link: the link changes, its target does not.
  symlink(f.c_str(), d.file("link").c_str());
  // Gives the link the fixed past times. Its target was just set to the current time, so a call
  // that followed the link would pull the target back to 1200000000 and fail the check against
  // before.
  ASSERT_EQ(QLIBCFileUTime(d.file("link").c_str(), QUON_UTIME_ATIME_MTIME | QUON_UTIME_NOFOLLOW,
                           times),
            0);
  struct stat lst;
  ASSERT_EQ(lstat(d.file("link").c_str(), &lst), 0);
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(lst.st_mtim.tv_sec, 1200000000);
  EXPECT_GE(st.st_mtim.tv_sec, before);
  // With no flag set there is nothing to do, so even a null array is accepted.
  EXPECT_EQ(QLIBCFileUTime(f.c_str(), 0, nullptr), 0);  // nothing asked
}

// The flag 0x2000 adds a log line and leaves the return value and the code the same, as the paired
// cases show. A null array, which means "now" for access and modification times, is refused for
// the creation time.
TEST(FileUTime, Failures) {
  TempDir d;
  const std::string f = d.file("f");
  write_file(f, "x");
  // Three elements, because the creation time is read from the last one.
  const struct timespec times[3] = {ts(1, 0), ts(2, 0), ts(3, 0)};
  struct {
    const char *what;
    const char *path;
    unsigned flags;
    const struct timespec *times;
    int err;
    const char *logged;  // NULL: nothing
  } cases[] = {
      {"null path", nullptr, 1, times, ERR_BAD_PARAMETER,
       "Invaild Argument (((void *)0) != szFilePath)=[0]"},
      {"creation time without times", f.c_str(), 2, nullptr, ERR_BAD_PARAMETER,
       "Invaild Argument (((void *)0) != pTime)=[0]"},
      // This kernel has no creation-time call.
      {"creation time", f.c_str(), 2, times, ERR_NOT_PERMITTED, nullptr},
      {"creation time, logged", f.c_str(), 0x2002, times, ERR_NOT_PERMITTED,
       "failed to quon_utime ["},
      {"missing file", "/tmp/no-such-file", 1, times, ERR_UNKNOWN, nullptr},
      {"missing file, logged", "/tmp/no-such-file", 0x2001, times, ERR_UNKNOWN,
       "failed to __NR_utimensat [/tmp/no-such-file], err: No such file or directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    quon_test::clear_log();
    EXPECT_EQ(QLIBCFileUTime(c.path, c.flags, c.times), -1);
    EXPECT_EQ(QLIBCErrGet(), c.err);
    // The unit is recorded as file_utime for both kinds of time, whichever call failed.
    EXPECT_STREQ(QLIBCErrorGetFile(), "file_utime");
    if (c.logged)
      EXPECT_TRUE(quon_test::log_contains(c.logged));
    else
      EXPECT_TRUE(quon_test::log_lines().empty());
  }
}

namespace {

// Lists dir into a list that already holds one item; the names appended.
std::set<std::string> enum_names(const std::string &dir, const char *pattern, int flags,
                                 int *result) {
  // The list starts with one item so that the checks below can tell appending from overwriting.
  // Both library calls get the address of list, so it is read and freed through this variable and
  // not through an older copy of the pointer.
  SzList *list = QLIBCSzListAlloc(0);
  EXPECT_NE(list, nullptr);
  EXPECT_GE(QLIBCSzListPush(&list, "earlier item"), 0);
  *result = QLIBCFileEnumDir(dir.c_str(), pattern, &list, flags);
  std::set<std::string> names;
  if (*result >= 0) {
    // The result is the total length of the list, including the item that was there before, not
    // the number of names added.
    EXPECT_EQ(*result, list->nItem);
    EXPECT_STREQ(QLIBCSzListGet(list, 0), "earlier item");
    // Starts at 1 to skip the earlier item, which is no directory entry.
    for (int i = 1; i < list->nItem; ++i) names.insert(QLIBCSzListGet(list, i));
    // The set drops duplicates, so a smaller size than the number of appended items means that a
    // name was listed twice.
    EXPECT_EQ(static_cast<int>(names.size()), list->nItem - 1) << "a name listed twice";
  }
  QLIBCSzListFree(list);
  return names;
}

}  // namespace

// Entries are sorted into files and directories by what a link leads to, and the pattern is then
// applied to the name. Giving neither type flag means the same as giving both. Without a prefix or
// suffix flag, the pattern may match anywhere in the name.
TEST(FileEnumDir, TypesAndPatterns) {
  TempDir d;
  for (const char *f : {"a.conf", "b.conf.bak", "c.txt", "#x.conf", "Upper.CONF"})
    write_file(d.file(f), "x");
  mkdir(d.file("sub").c_str(), 0755);
  // A directory whose name looks like that of a file: the suffix pattern must list it when no type
  // is given and leave it out when files are asked for.
  mkdir(d.file("dir.conf").c_str(), 0755);
  symlink("a.conf", d.file("link.conf").c_str());    // a file, through the link
  symlink("sub", d.file("subLink").c_str());         // a directory, through the link
  symlink("missing", d.file("dangling.conf").c_str());  // nothing: left out
  mkfifo(d.file("fifo.conf").c_str(), 0644);           // neither: left out

  using Names = std::set<std::string>;
  // Six files and three directories, so an unfiltered listing returns 10 with the earlier item.
  // "#x.conf" belongs here because the rule about '#' applies to patterns, not to a plain listing.
  const Names files = {"a.conf", "b.conf.bak", "c.txt", "#x.conf", "Upper.CONF", "link.conf"};
  const Names dirs = {"sub", "dir.conf", "subLink"};
  Names all = files;
  all.insert(dirs.begin(), dirs.end());
  struct {
    const char *pattern;
    int flags;
    Names want;
  } cases[] = {
      {nullptr, 0, all},
      {nullptr, ENUM_DIR_DIRECTORIES | ENUM_DIR_FILES, all},
      {nullptr, ENUM_DIR_DIRECTORIES, dirs},
      {nullptr, ENUM_DIR_FILES, files},
      // A name beginning with '#' never matches a pattern.
      {".conf", ENUM_DIR_FILES | LINE_MATCH_SUFFIX, {"a.conf", "link.conf"}},
      {".conf", LINE_MATCH_SUFFIX, {"a.conf", "link.conf", "dir.conf"}},
      {".conf", ENUM_DIR_FILES | LINE_MATCH_SUFFIX | LINE_MATCH_CASELESS,
       {"a.conf", "link.conf", "Upper.CONF"}},
      {"conf", ENUM_DIR_FILES, {"a.conf", "b.conf.bak", "link.conf"}},  // anywhere
      {"b", ENUM_DIR_FILES | LINE_MATCH_PREFIX, {"b.conf.bak"}},
      {"nothing", 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.pattern ? c.pattern : "(any)") << " flags 0x"
                                    << std::hex << c.flags);
    // A value that no expected count can equal, so a result that was never stored would be
    // noticed.
    int rc = -2;
    const Names got = enum_names(d.path(), c.pattern, c.flags, &rc);
    // One more than the names wanted, for the earlier item: ".conf" as a suffix among files
    // matches two names and returns 3. A pattern that matches nothing is no failure and returns 1.
    EXPECT_EQ(rc, static_cast<int>(c.want.size()) + 1);
    EXPECT_EQ(got, c.want);
  }
}

// Runs against a live directory whose contents change, so it looks for entries that must be there
// instead of comparing whole sets.
TEST(FileEnumDir, ProcDirectories) {
  int rc = -2;
  const auto dirs = enum_names("/proc", nullptr, ENUM_DIR_DIRECTORIES, &rc);
  // More than 1, since the earlier item is counted in the result.
  ASSERT_GT(rc, 1);
  // The directory of this very process, which cannot vanish while the test runs.
  EXPECT_TRUE(dirs.count(std::to_string(getpid())));
  EXPECT_TRUE(dirs.count("sys"));
  EXPECT_TRUE(dirs.count("self"));      // a link to a directory
  EXPECT_FALSE(dirs.count("uptime"));   // a file
  const auto files = enum_names("/proc", "info", ENUM_DIR_FILES | LINE_MATCH_SUFFIX, &rc);
  EXPECT_TRUE(files.count("cpuinfo"));
  EXPECT_TRUE(files.count("meminfo"));
  // A regular file like the two above, so it is the suffix that keeps it out.
  EXPECT_FALSE(files.count("uptime"));
}

TEST(FileEnumDir, Failures) {
  TempDir d;
  write_file(d.file("f"), "x");
  SzList *list = QLIBCSzListAlloc(0);
  ASSERT_NE(list, nullptr);
  // Gives a valid address that holds no list, as opposed to the case where the address itself is
  // null.
  SzList *none = nullptr;
  // Taken once before all the cases and compared after them, so a descriptor leaked by any one of
  // them is caught.
  const int fds = lock_test::fd_count();
  struct {
    const char *what;
    const char *path;
    SzList **list;
    int flags;
    int err;
  } cases[] = {
      {"null path", nullptr, &list, 0, ERR_BAD_PARAMETER},
      {"null list address", "/tmp", nullptr, 0, ERR_BAD_PARAMETER},
      {"no list", "/tmp", &none, 0, ERR_BAD_PARAMETER},
      {"negative flags", "/tmp", &list, -1, ERR_BAD_PARAMETER},
      {"missing directory", "/tmp/no-such-dir", &list, 0, ERR_OPEN_FAILED},
      {"a file", nullptr, &list, 0, ERR_OPEN_FAILED},
      {"too long", nullptr, &list, 0, ERR_OPEN_FAILED},
  };
  // Named strings that live until the end of the test, because the table keeps just pointers into
  // them.
  const std::string file = d.file("f"), tooLong = "/tmp/" + std::string(5000, 'd');
  // These indices are tied to the order of the rows: "a file" is row 5 and "too long" is row 6. A
  // row inserted before them means changing both, or the null paths would be tested as they stand.
  cases[5].path = file.c_str();
  cases[6].path = tooLong.c_str();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    reset_error();
    EXPECT_EQ(QLIBCFileEnumDir(c.path, nullptr, c.list, c.flags), -1);
    EXPECT_EQ(QLIBCErrGet(), c.err);
    EXPECT_STREQ(QLIBCErrorGetFile(), "file_enum_dir");
  }
  // The same list went through several failing calls, and none may have added to it or put a new
  // list into the empty pointer.
  EXPECT_EQ(list->nItem, 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(lock_test::fd_count(), fds);
  QLIBCSzListFree(list);
}
