// A writer's private copy replaces the store: it must carry everything that
// says who may use the store.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "quon_test.hpp"
#include "store_fixture.hpp"
#include "xattr_support.hpp"

using namespace store_test;
using quon_test::TempDir;

TEST(StoreAttributes, WriterKeepsOwnerModeAclAndExtendedAttributes) {
  TempDir dir;
  const std::string path = dir.file("kept.db");
  {
    Store s = open_store(path);
    ASSERT_TRUE(s);
    ASSERT_TRUE(put(s.get(), "k", "v1"));
  }
  // Needs the right to change owners. User and group differ, so mixing them up would show.
  ASSERT_EQ(chown(path.c_str(), 1000, 1001), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(xattr_test::set_xattr(path, "system.posix_acl_access", xattr_test::restrictive_acl()));
  ASSERT_TRUE(xattr_test::set_xattr(path, "user.origin", "factory"));
  ASSERT_TRUE(xattr_test::set_xattr(path, "security.quon", "label"));
  const auto attrs = xattr_test::xattrs_of(path, true);
  struct stat before {};
  // Taken after the access list is set, because setting one can change the group bits of the mode;
  // the comparison is with this state and not with 0640.
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // The second pass opens with O_TRUNC, where the old records are dropped but the attributes must
  // survive all the same.
  for (int flags : {O_RDWR, O_RDWR | O_TRUNC}) {
    SCOPED_TRACE(flags);
    {
      // The inner block closes the store before the stat below, which has to see the finished
      // replacement.
      Store s = open_store(path, flags);
      ASSERT_TRUE(s);
      ASSERT_TRUE(put(s.get(), "k", "v2"));
    }
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the store was replaced by its copy";
    EXPECT_EQ(after.st_uid, 1000u);
    EXPECT_EQ(after.st_gid, 1001u);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(xattr_test::xattrs_of(path, true), attrs);
    Store r = open_store(path, O_RDONLY);
    ASSERT_TRUE(r);
    EXPECT_EQ(get(r.get(), "k"), "v2");
    // The copy became the store: nothing else is left beside it.
    int names = 0;
    // Names that begin with a dot are not counted, which leaves out the directory's own two
    // entries. If it cannot be opened, the count stays 0 and the check fails.
    if (DIR *d = opendir(dir.path().c_str())) {
      while (dirent *e = readdir(d)) names += e->d_name[0] != '.';
      closedir(d);
    }
    EXPECT_EQ(names, 1);
  }
}
