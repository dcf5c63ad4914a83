// The one replacement helper, in the ways its users drive it: a writer that
// writes through it, an engine that opens the temporary by path and writes
// it during a session, a replacement that never reads the old file.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/replace_file.hpp"
#include "quon_test.hpp"
#include "rewrite_support.hpp"

using quon::NewFile;
using quon::Replacement;
using quon_test::dir_entries;
using quon_test::in_child;
using quon_test::read_file;
using quon_test::stat_of;
using quon_test::TempDir;
using quon_test::Temporary;
using quon_test::write_file;

namespace {

const std::vector<std::string> kOnlyTarget{"s.db"};

// The engine's way: the temporary starts as a copy of the old file, is
// opened again by path and written there, and is committed later; the store
// keeps its owner and mode, and nothing but the store is left.
TEST(ReplaceFile, EngineWritesTheCopyByPathAndTheCommitPutsItInPlace) {
  for (Temporary t : {Temporary::Unnamed, Temporary::Named}) {
    in_child(t, [] {
      TempDir dir;
      const std::string store = dir.file("s.db");
      write_file(store, "old pages");
      ASSERT_EQ(0, ::chown(store.c_str(), 1000, 1001));
      ASSERT_EQ(0, ::chmod(store.c_str(), 0640));
      const ino_t before = stat_of(store).st_ino;

      Replacement r(store.c_str());
      ASSERT_EQ(0, r.open_old(Replacement::Access::Change, NewFile::in_place()));
      ASSERT_EQ(0, r.create(Replacement::CreateFor::Engine, /*copyOld=*/true));
      const int engine = ::open(r.path(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(engine, 0) << r.path() << ": " << std::strerror(errno);
      char buf[32] = {};
      ASSERT_EQ(9, ::pread(engine, buf, sizeof buf, 0));
      EXPECT_STREQ("old pages", buf);
      ASSERT_EQ(3, ::pwrite(engine, "new", 3, 0));
      ASSERT_EQ(0, ::close(engine));
      EXPECT_EQ("old pages", read_file(store)) << "the store changes only at the commit";

      ASSERT_EQ(0, r.commit());
      EXPECT_EQ("new pages", read_file(store));
      const struct stat st = stat_of(store);
      EXPECT_NE(before, st.st_ino);
      EXPECT_EQ(1000u, st.st_uid);
      EXPECT_EQ(1001u, st.st_gid);
      EXPECT_EQ(0640u, st.st_mode & 07777);
      EXPECT_EQ(kOnlyTarget, dir_entries(dir.path()));
    });
  }
}

// A session that ends without a commit (a failed close, a crash of the
// engine's user) leaves the store and its directory as they were.
TEST(ReplaceFile, ReplacementDroppedWithoutCommitLeavesNothing) {
  for (Temporary t : {Temporary::Unnamed, Temporary::Named}) {
    in_child(t, [] {
      TempDir dir;
      const std::string store = dir.file("s.db");
      write_file(store, "old pages");
      const ino_t before = stat_of(store).st_ino;
      {
        Replacement r(store.c_str());
        ASSERT_EQ(0, r.open_old(Replacement::Access::Read, NewFile::refused()));
        ASSERT_EQ(0, r.create(Replacement::CreateFor::Engine, /*copyOld=*/false));
        ASSERT_EQ(0, r.write("partial", 7));
      }
      EXPECT_EQ("old pages", read_file(store));
      EXPECT_EQ(before, stat_of(store).st_ino);
      EXPECT_EQ(kOnlyTarget, dir_entries(dir.path()));
    });
  }
}

// Without the old file: a missing file, or a symbolic link at the path, is
// replaced by a regular file with exactly the asked mode; the link's target
// stays as it was.
TEST(ReplaceFile, ReplacementWithoutTheOldFileTakesTheGivenMode) {
  TempDir dir;
  const std::string target = dir.file("target");
  write_file(target, "kept");
  const std::string link = dir.file("s.db");
  ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
  const mode_t oldMask = ::umask(077);
  for (const std::string &p : {link, dir.file("new.pid")}) {
    Replacement r(p.c_str());
    ASSERT_EQ(0, r.create(NewFile::with_mode(0644)));
    ASSERT_EQ(0, r.write("42\n", 3));
    ASSERT_EQ(0, r.commit());
    const struct stat st = stat_of(p);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << p;
    EXPECT_EQ(0644u, st.st_mode & 07777) << p;
    EXPECT_EQ("42\n", read_file(p));
  }
  ::umask(oldMask);
  EXPECT_EQ("kept", read_file(target));
}

// A refused new file is refused at create(), with no file made.
TEST(ReplaceFile, MissingFileIsRefusedUnlessAsked) {
  TempDir dir;
  const std::string path = dir.file("missing");
  Replacement r(path.c_str());
  EXPECT_EQ(ERR_OPEN_FAILED, r.open_old(Replacement::Access::Read, NewFile::refused()));
  EXPECT_EQ(ENOENT, r.open_errno());
  EXPECT_EQ(ERR_OPEN_FAILED, r.create());
  EXPECT_TRUE(dir_entries(dir.path()).empty());
}

}  // namespace
