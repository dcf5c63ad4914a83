// Copying owner, mode and extended attributes onto a file that replaces its original.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "internal/file_attrs.hpp"
#include "quon_test.hpp"
#include "xattr_support.hpp"

using namespace xattr_test;
using quon_test::TempDir;
using quon_test::write_file;

namespace {

struct Attrs {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  std::map<std::string, std::string> xattrs;
};

Attrs attrs_of(const std::string &path) {
  struct stat st{};
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777, xattrs_of(path, true)};
}

int open_ro(const std::string &path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// The copy is what the original is, whatever the new file started with:
// owner, group, mode with set-ID bits, ACL, user and security attributes;
// attributes the new file had on its own (an inherited ACL, a stray user
// attribute) go.
TEST(FileAttrs, CopyMakesTheNewFileMatchTheOriginal) {
  struct Case {
    const char *name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    std::map<std::string, std::string> srcXattrs;  // set after the mode
    bool dirDefaultAcl;                            // the new file inherits an ACL
    std::map<std::string, std::string> dstXattrs;  // extra attributes on the new file
    mode_t dstMode = 0600;                         // the new file's mode before the copy
  } cases[] = {
      {"plain", 1000, 1001, 0640, {}, false, {}},
      {"set-group-id with other owner", 1000, 1001, 02750, {}, false, {}},
      {"set-user-id kept by root owner", 0, 0, 04755, {}, false, {}},
      // The change of owner clears the bits the new file already had.
      {"set-id bits back after a change of owner", 1000, 1001, 06755, {}, false, {}, 06755},
      {"acl and user attribute", 0, 0, 0660,
       {{"system.posix_acl_access", restrictive_acl()}, {"user.origin", "factory"}}, false, {}},
      {"empty user value and security label", 1000, 1000, 0600,
       {{"user.empty", ""}, {"security.quon", "label-a"}}, false, {}},
      {"inherited acl and stray attribute removed", 1000, 1000, 0644, {}, true, {{"user.stray", "x"}}},
      {"acl replaces an inherited one", 0, 1001, 0660,
       {{"system.posix_acl_access", restrictive_acl()}}, true, {{"user.stray", "x"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string src = dir.file("src"), sub = dir.file("sub"), dst = sub + "/dst";
    write_file(src, "contents\n");
    ASSERT_EQ(0, chown(src.c_str(), c.uid, c.gid));
    ASSERT_EQ(0, chmod(src.c_str(), c.mode));
    for (const auto &[name, value] : c.srcXattrs) ASSERT_TRUE(set_xattr(src, name, value)) << name << ": " << strerror(errno);
    ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
    if (c.dirDefaultAcl) {
      ASSERT_TRUE(set_xattr(sub, "system.posix_acl_default",
                            acl_bytes({{kUserObj, 7, kNoId}, {kUser, 7, 4242}, {kGroupObj, 7, kNoId},
                                       {kMask, 7, kNoId}, {kOther, 7, kNoId}})));
    }
    int fd = open(dst.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, fchmod(fd, c.dstMode));
    if (c.dirDefaultAcl) {
      ASSERT_EQ(1u, xattrs_of(dst).count("system.posix_acl_access"));
    }
    for (const auto &[name, value] : c.dstXattrs) ASSERT_TRUE(set_xattr(dst, name, value));
    int sfd = open_ro(src);
    ASSERT_GE(sfd, 0);
    EXPECT_EQ(0, quon::copy_file_attrs(sfd, fd));
    close(sfd);
    close(fd);
    const Attrs want = attrs_of(src), got = attrs_of(dst);
    EXPECT_EQ(want.uid, got.uid);
    EXPECT_EQ(want.gid, got.gid);
    EXPECT_EQ(want.mode, got.mode) << std::oct << want.mode << " vs " << got.mode;
    EXPECT_EQ(want.xattrs, got.xattrs);
  }
}

// A failure to copy one attribute is the copy's failure, reported with the
// step's code; a refusal of a privileged namespace is not.
TEST(FileAttrs, FailureToCopyAnAttributeFails) {
  TempDir dir;
  const std::string src = dir.file("src"), fifo = dir.file("fifo");
  write_file(src, "x\n");
  ASSERT_TRUE(set_xattr(src, "user.note", "kept"));
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // User attributes exist only on regular files and directories.
  int dst = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(dst, 0);
  int sfd = open_ro(src);
  EXPECT_EQ(ERR_WRITE_FAILED, quon::copy_file_attrs(sfd, dst));
  EXPECT_EQ(ERR_WRITE_FAILED, quon::copy_xattrs(sfd, dst));
  close(dst);
  EXPECT_EQ(ERR_STAT_FAILED, quon::copy_file_attrs(sfd, -1));
  close(sfd);
}

// Without the privilege a security label is left as the system gave it
// while everything else is still copied; a caller without it cannot set
// another owner, which fails.
TEST(FileAttrs, UnprivilegedCallerSkipsOnlyPrivilegedAttributes) {
  TempDir dir;
  const std::string src = dir.file("src"), dst = dir.file("dst"), foreign = dir.file("foreign");
  write_file(src, "x\n");
  write_file(dst, "");
  write_file(foreign, "x\n");
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  ASSERT_EQ(0, chown(src.c_str(), 1000, 1000));
  ASSERT_EQ(0, chown(dst.c_str(), 1000, 1000));
  ASSERT_EQ(0, chmod(src.c_str(), 0640));
  ASSERT_TRUE(set_xattr(src, "user.note", "kept"));
  ASSERT_TRUE(set_xattr(src, "security.quon", "label"));
  ASSERT_TRUE(set_xattr(src, "system.posix_acl_access", restrictive_acl()));
  ASSERT_EQ(0, chown(foreign.c_str(), 1001, 1001));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setresgid(1000, 1000, 1000) != 0 || setresuid(1000, 1000, 1000) != 0) _exit(10);
    int s = open(src.c_str(), O_RDONLY), d = open(dst.c_str(), O_RDWR), f = open(foreign.c_str(), O_RDONLY);
    if (s < 0 || d < 0 || f < 0) _exit(11);
    if (quon::copy_file_attrs(s, d) != 0) _exit(12);
    if (quon::copy_file_attrs(f, d) != ERR_WRITE_FAILED) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  auto got = xattrs_of(dst, true);
  EXPECT_EQ("kept", got["user.note"]);
  EXPECT_EQ(restrictive_acl(), got["system.posix_acl_access"]);
  EXPECT_EQ(0u, got.count("security.quon"));
}

}  // namespace
