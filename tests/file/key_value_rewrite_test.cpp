// Key/value rewriting: the new file, owner and mode kept, failures leaving the file as it was.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "quon_test.hpp"
#include "rewrite_support.hpp"
#include "xattr_support.hpp"

using quon_test::dir_entries;
using quon_test::read_file;
using quon_test::stat_of;
using quon_test::TempDir;
using quon_test::Tmpfs;
using quon_test::write_file;
using quon_test::clear_err;

namespace {
// The explicit length of 6 keeps the NUL and the two bytes after it; built from the literal alone,
// the string would end at "x=a".
const std::string kNul("x=a\0b\n", 6);

// A table of one pair, freed at scope exit.
struct OnePair {
  // The setter is given the address of h, so the table has to exist before the constructor body
  // runs; the member initialiser ensures that order.
  SzHash *h = QLIBCSzHashAlloc(512);
  OnePair(const char *k, const std::string &v) { QLIBCSzHashSetValue(&h, k, v.c_str()); }
  // In a call such as QLIBCFileSetKeys(p, OnePair("b", "9").h, ...) the temporary lives until the
  // end of the full expression, so the table is freed only after the call has returned.
  ~OnePair() { QLIBCSzHashFree(h); }
};

// Every kind of rewrite, on a file holding "a=1\nb=2\n[s]\nk=1\n", with
// its result.
struct Op {
  const char *name;
  // Builds its own table on each run where one is needed: QLIBCFileSetKeys takes replaced entries
  // out of the table it is given, so one shared between runs would not offer the same pairs again.
  std::function<int(const char *)> run;
  // The return value on success. It is not uniform: QLIBCFileSetSectionValue reports success as 0,
  // where the other operations here return 1.
  int want;
};
// Where the operations are meant to succeed, the caller writes the starting text again before each
// one; after "remove", for instance, key a would be gone for the next.
std::vector<Op> rewrites() {
  return {
      {"set", [](const char *p) { return QLIBCFileSetKeyValue(p, "b", "9", nullptr); }, 1},
      {"set new key", [](const char *p) { return QLIBCFileSetKeyValue(p, "z", "9", nullptr); }, 1},
      {"remove", [](const char *p) { return QLIBCFileRemoveKey(p, "a"); }, 1},
      {"append", [](const char *p) { return QLIBCFileAppendKey(p, "n", "1", nullptr); }, 1},
      {"set keys", [](const char *p) { return QLIBCFileSetKeys(p, OnePair("b", "9").h, nullptr, nullptr); }, 1},
      {"set section", [](const char *p) { return QLIBCFileSetSection(p, "s", nullptr, OnePair("k", "2").h, nullptr); }, 1},
      {"remove section", [](const char *p) { return QLIBCFileRemoveSection(p, "s"); }, 1},
      {"append section", [](const char *p) { return QLIBCFileAddSectionAtomic(p, "n", OnePair("k", "2").h, nullptr); }, 1},
      {"set section value", [](const char *p) { return QLIBCFileSetSectionValue(p, "s", "k", "3"); }, 0},
  };
}
}  // namespace

TEST(SetKeyValue, TransformsTheFile) {
  // before and after are std::string rather than C strings because one case holds a NUL byte,
  // which would cut a C string short.
  struct {
    std::string before;
    const char *key, *value, *format;
    std::string after;
  } cases[] = {
      {"a=1\nb=2\nb=3\n", "b", "9", nullptr, "a=1\nb=9\n"},
      {"a=1", "c", "7", nullptr, "a=1\nc=7\n"},  // line-end guard
      {"", "c", "7", nullptr, "c=7\n"},
      {"b = 2\n", "b", "9", nullptr, "b =9\n"},  // the key as written
      {"\"b\" = 2\nb=3\n", "b", "9", nullptr, "\"b\" =9\n"},
      {"x=1\n", "x", "a b", "%s=\"%s\"\n", "x=\"a b\"\n"},
      {"#b=1\n;b=1\n b=2\n", "b", "9", nullptr, "#b=1\n;b=1\n b=9\n"},
      {"b\nc=1\n", "b", "9", nullptr, "b=9\nc=1\n"},      // no '=': the whole line is the key
      {"==b=2\n", "b", "9", nullptr, "==b=9\n"},         // leading '=' kept, key reproduced
      {"a=1\r\nb=2\r\n", "b", "9", nullptr, "a=1\r\nb=9\n"},
      {kNul + "b=1", "b", "2", nullptr, kNul + "b=2\n"},  // NUL bytes copied intact
      {"k=" + std::string(100 * 1024, 'v') + "\nb=1\n", "b", "2", nullptr,
       "k=" + std::string(100 * 1024, 'v') + "\nb=2\n"},
  };
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  for (const auto &c : cases) {
    write_file(path, c.before);
    // The result is 1 however the file changed: with b=2 and b=3 the first line is replaced and
    // the second dropped, yet that counts as 1, as does appending c=7 to an empty file.
    // QLIBCFileSetKeys, by contrast, counts lines.
    EXPECT_EQ(QLIBCFileSetKeyValue(path.c_str(), c.key, c.value, c.format), 1) << c.before;
    // The message shows at most 40 bytes, so that the 100 KiB case does not flood the output.
    EXPECT_EQ(read_file(path), c.after) << c.before.substr(0, 40);
    // A temporary file left behind under another name would show up as a second entry.
    EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"kv.conf"});
  }
}

// What the look-up would not return as given is refused, the file untouched.
TEST(SetKeyValue, RefusesWhatCannotBeReadBack) {
  struct {
    const char *key, *value, *format;
  } cases[] = {
      {"b", "2", "%s: %s\n"},          // no '=': the line's key would be "b: 2"
      {"b", "2", "%s=%s"},             // no line end: the next line would join it
      {"b", " 2", nullptr},            // trimmed away unquoted...
      {"b", "\"2\"", nullptr},          // ...as are enclosing quotes
      {"b", "", nullptr},              // "b=" has no value
      {"b", "1\nINJECTED=1", "%s=\"%s\"\n"},
      {"a=b", "1", nullptr},
      {"#b", "1", nullptr},
      {"", "1", nullptr},
      {" b", "1", nullptr},
  };
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  for (const auto &c : cases) {
    write_file(path, "a=1\nb=1\n");
    // Clears the error state, so that the code checked below must come from this call and not from
    // the previous case.
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCFileSetKeyValue(path.c_str(), c.key, c.value, c.format), -1) << c.key << c.value;
    // Formats made of two plain %s are refused with the same code as bad keys and values, because
    // the line they give would not read back. A wrong directive such as %d gives ERR_BAD_FORMAT
    // instead.
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER) << c.key << c.value;
    EXPECT_EQ(read_file(path), "a=1\nb=1\n");
  }
  // The same values in quotes read back whole.
  for (const char *v : {" 2", "\"2\"", "", "a=b # c"}) {
    write_file(path, "a=1\nb=1\n");
    EXPECT_EQ(QLIBCFileSetKeyValue(path.c_str(), "b", v, "%s=\"%s\"\n"), 1) << v;
    // Holds the longest value tried, the 7 characters of "a=b # c", with its terminator.
    char out[16];
    // The look-up's result counts the terminating NUL: " 2" gives 3, and the empty value gives 1,
    // which keeps a key found with an empty value apart from a result of 0.
    EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "b", out, sizeof out, 0), static_cast<int>(strlen(v)) + 1);
    EXPECT_STREQ(out, v);
  }
}

TEST(SetKeyValue, CreatesAMissingFileWhole) {
  TempDir dir;
  const std::string path = dir.file("new.conf");
  // The umask shows in the new file's mode: 0666 without the bits of 027 is 0640, the mode
  // expected below.
  mode_t old = umask(027);
  EXPECT_EQ(QLIBCFileSetKeyValue(path.c_str(), "k", "v w", "%s=\"%s\"\n"), 1);
  // The umask belongs to the whole process, so it is put back at once. EXPECT_EQ does not leave
  // the test on failure, so this line is reached either way.
  umask(old);
  EXPECT_EQ(read_file(path), "k=\"v w\"\n");
  EXPECT_EQ(stat_of(path).st_mode & 07777, 0640u);
  EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"new.conf"});
  // The error state is written only on failure.
  QLIBCErrSetEx(ERR_KEY_EXISTS, "sentinel", 7);
  EXPECT_EQ(QLIBCFileSetKeyValue(path.c_str(), "k", "x", nullptr), 1);
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_EXISTS);
  EXPECT_STREQ(QLIBCErrorGetFile(), "sentinel");
}

// Owner, group, the set-ID and sticky bits and the permissions survive every
// rewriting operation, and no temporary file stays behind.
TEST(Rewrite, KeepsOwnerGroupAndModeBits) {
  const std::vector<Op> ops = rewrites();
  TempDir dir;
  const std::string path = dir.file("owned.conf");
  // The modes cover all three special bits together, set-group-ID without group execute, plain
  // owner-only access, and the sticky bit where others may read but the group may not.
  for (mode_t mode : {07755u, 02640u, 0600u, 01604u}) {
    for (const auto &op : ops) {
      write_file(path, "a=1\nb=2\n[s]\nk=1\n");
      ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
      // The mode is set after the owner because chown can clear the set-ID bits; in the other
      // order 07755 might not be what the rewrite starts from.
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
      ino_t before = stat_of(path).st_ino;
      EXPECT_EQ(op.run(path.c_str()), op.want) << op.name;
      struct stat st = stat_of(path);
      // The new file exists while the old one still has its name, so the two cannot share an inode
      // number; an equal number means the file was written in place.
      EXPECT_NE(st.st_ino, before) << op.name << ": replaced, not written in place";
      EXPECT_EQ(st.st_uid, 1234u) << op.name;
      EXPECT_EQ(st.st_gid, 5678u) << op.name;
      // The mask drops the file type and keeps the permissions with the set-ID and sticky bits.
      EXPECT_EQ(st.st_mode & 07777, mode) << op.name;
      EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"owned.conf"}) << op.name;
    }
  }
}

// A rewrite keeps every extended attribute: the ACL (which here gives the
// owning group less than the mode shows and user 1000 more), user
// attributes and security labels, whichever way its temporary file is made.
TEST(Rewrite, KeepsAclAndExtendedAttributes) {
  for (auto t : {quon_test::Temporary::Unnamed, quon_test::Temporary::Named}) {
    quon_test::in_child(t, [] {
      TempDir dir;
      const std::string path = dir.file("acl.conf");
      for (const Op &op : rewrites()) {
        SCOPED_TRACE(op.name);
        write_file(path, "a=1\nb=2\n[s]\nk=1\n");
        ASSERT_EQ(chown(path.c_str(), 1000, 1001), 0);
        // The order of the setup matters: chown can clear the set-ID bits, and chmod on a file
        // that has an ACL also changes the ACL's entries. So the owner comes first, then the mode,
        // then the ACL.
        ASSERT_EQ(chmod(path.c_str(), 02640), 0);
        ASSERT_TRUE(xattr_test::set_xattr(path, "system.posix_acl_access", xattr_test::restrictive_acl()));
        ASSERT_TRUE(xattr_test::set_xattr(path, "user.origin", "factory"));
        ASSERT_TRUE(xattr_test::set_xattr(path, "security.quon", "label"));
        // The expected attributes are read back from the file instead of being listed here, so one
        // that the file system adds by itself is compared as well.
        const auto attrs = xattr_test::xattrs_of(path, true);
        // Taken after the ACL is set, since setting an access ACL can change the permission bits.
        // The check below compares with this mode and not with the 02640 given to chmod.
        const struct stat before = stat_of(path);
        EXPECT_EQ(op.run(path.c_str()), op.want);
        const struct stat after = stat_of(path);
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written in place";
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(after.st_uid, 1000u);
        EXPECT_EQ(after.st_gid, 1001u);
        EXPECT_EQ(xattr_test::xattrs_of(path, true), attrs);
        EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"acl.conf"});
      }
    });
  }
}

// An attribute the new file cannot take (here: no room left for it) fails
// the rewrite, which then replaces nothing: a copy without it would change
// who may use the file.
TEST(Rewrite, AttributeThatCannotBeCopiedFailsTheRewrite) {
  TempDir dir;
  // Room for the file's attribute once, not twice.
  Tmpfs fs(dir.file("small"), "size=64k,nr_inodes=6,mode=0755");
  ASSERT_TRUE(fs.mounted());
  const std::string path = fs.dir() + "/f.conf";
  const std::string content = "a=1\nb=2\n[s]\nk=1\n";
  write_file(path, content);
  ASSERT_TRUE(xattr_test::set_xattr(path, "user.big", std::string(2000, 'x')));
  const ino_t inode = stat_of(path).st_ino;
  // The file is not written again between operations: each must fail and leave it alone, so the
  // next one starts from the same text, attribute and inode.
  for (const Op &op : rewrites()) {
    SCOPED_TRACE(op.name);
    clear_err();
    EXPECT_EQ(op.run(path.c_str()), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_WRITE_FAILED);
    EXPECT_EQ(read_file(path), content);
    // Text and inode are both checked: equal text alone would also pass if the file had been
    // replaced by a copy that lacks the attribute.
    EXPECT_EQ(stat_of(path).st_ino, inode);
    EXPECT_EQ(dir_entries(fs.dir()), std::vector<std::string>{"f.conf"});
  }
}

// A FIFO or a device at the path is refused before anything is read from it
// (a FIFO would block the caller forever, a device feed it without end)
// and stays as it was.
TEST(Rewrite, RefusesAFifoOrADeviceAtThePath) {
  TempDir dir;
  struct Node {
    const char *name;
    std::function<bool(const std::string &)> make;
    // The type of the path itself, not of what a link leads to: the third node expects S_IFLNK, so
    // the link must still be a link after the refusal.
    mode_t type;
  } nodes[] = {
      {"fifo", [](const std::string &p) { return mkfifo(p.c_str(), 0644) == 0; }, S_IFIFO},
      {"character device", [](const std::string &p) { return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0; }, S_IFCHR},
      {"link to a fifo",
       [&](const std::string &p) { return mkfifo(dir.file("fifo-target").c_str(), 0644) == 0 && symlink("fifo-target", p.c_str()) == 0; },
       S_IFLNK},
  };
  // A hang ends the child instead of the whole run.
  quon_test::in_child(quon_test::Temporary::Unnamed, [&] {
    // The default action of SIGALRM ends the process. The alarm is set once, so the 30 seconds
    // cover all nodes and operations together.
    alarm(30);
    for (const Node &n : nodes) {
      const std::string path = dir.file(n.name);
      ASSERT_TRUE(n.make(path)) << n.name;
      // Listed after the node is made, because the link case also creates fifo-target next to the
      // link and the nodes of earlier rounds stay in the directory.
      const auto entries = dir_entries(dir.path());
      for (const Op &op : rewrites()) {
        SCOPED_TRACE(std::string(n.name) + " / " + op.name);
        clear_err();
        // The same node serves all operations in turn, which works only because a refusal leaves
        // it in place.
        EXPECT_EQ(op.run(path.c_str()), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
        EXPECT_EQ(stat_of(path).st_mode & S_IFMT, n.type);
        EXPECT_EQ(dir_entries(dir.path()), entries);
      }
    }
  });
}

// The new file takes over the link's own name: link.conf turns into a regular file holding a=2,
// and target.conf, no longer reached through it, keeps a=1.
TEST(Rewrite, SymbolicLinkIsReplacedAndItsTargetKept) {
  TempDir dir;
  write_file(dir.file("target.conf"), "a=1\n");
  // The target is a relative name, which is resolved from the directory of the link and so finds
  // target.conf beside it.
  ASSERT_EQ(symlink("target.conf", dir.file("link.conf").c_str()), 0);
  EXPECT_EQ(QLIBCFileSetKeyValue(dir.file("link.conf").c_str(), "a", "2", nullptr), 1);
  EXPECT_TRUE(S_ISREG(stat_of(dir.file("link.conf")).st_mode));
  EXPECT_EQ(read_file(dir.file("link.conf")), "a=2\n");
  EXPECT_EQ(read_file(dir.file("target.conf")), "a=1\n");
}

// The rewrite replaces the name, not the inode: another hard link to the old
// file keeps the old contents.
TEST(Rewrite, HardLinkKeepsTheOldContents) {
  TempDir dir;
  write_file(dir.file("a.conf"), "a=1\n");
  ASSERT_EQ(link(dir.file("a.conf").c_str(), dir.file("b.conf").c_str()), 0);
  EXPECT_EQ(QLIBCFileSetKeyValue(dir.file("a.conf").c_str(), "a", "2", nullptr), 1);
  EXPECT_EQ(read_file(dir.file("a.conf")), "a=2\n");
  EXPECT_EQ(read_file(dir.file("b.conf")), "a=1\n");
  // The count has dropped from 2 to 1, which shows that a.conf now names a different inode.
  EXPECT_EQ(stat_of(dir.file("b.conf")).st_nlink, 1u);
}

// Every way a rewrite can fail leaves the old file byte for byte, on the same
// inode, and removes the temporary file.
TEST(Rewrite, FailuresLeaveTheFileAsItWas) {
  const std::string content = "a=1\nb=2\n#c=3\n[s]\nk=1\n";
  struct Setup {
    const char *name;
    // The error code that every operation must leave under this setup, so it names the step that
    // failed: opening, writing or renaming.
    int code;
    // Prepares the file in dir and returns its path, or "" to skip.
    std::function<std::string(const std::string &dir, std::unique_ptr<Tmpfs> &fs)> prepare;
  } setups[] = {
      {"read-only file system", ERR_OPEN_FAILED,
       [&](const std::string &d, std::unique_ptr<Tmpfs> &fs) {
         // The mount is handed out through fs so that it outlives this function; the test loop
         // releases it once the operations have run.
         fs = std::make_unique<Tmpfs>(d + "/ro");
         if (!fs->mounted()) return std::string();
         // Has to come before the remount, after which nothing can be created here.
         write_file(d + "/ro/f.conf", content);
         return fs->remount_read_only() ? d + "/ro/f.conf" : std::string();
       }},
      {"full file system", ERR_WRITE_FAILED,
       [&](const std::string &d, std::unique_ptr<Tmpfs> &fs) {
         // 16k is less than the 20000-byte values used by the operations that add text.
         fs = std::make_unique<Tmpfs>(d + "/full", "size=16k,mode=0755");
         if (!fs->mounted()) return std::string();
         // Written before the filler, while there is still room for it.
         write_file(d + "/full/f.conf", content);
         // Fill the rest so the new content cannot be written.
         int fd = open((d + "/full/filler").c_str(), O_WRONLY | O_CREAT, 0600);
         std::string block(4096, 'x');
         // Writes whole blocks until one fails; a short write still counts as progress and the
         // loop goes on.
         while (write(fd, block.data(), block.size()) > 0) {
         }
         // Then single bytes, to use up a remainder too small for a block.
         while (write(fd, block.data(), 1) > 0) {
         }
         close(fd);
         return d + "/full/f.conf";
       }},
      {"target is a mount point", ERR_RENAME_FAILED,
       [&](const std::string &d, std::unique_ptr<Tmpfs> &) {
         write_file(d + "/busy.conf", content);
         // Once bound over busy.conf, this is the file that the path shows, so it needs the
         // expected content too.
         write_file(d + "/other", content);
         // Renaming over a mount point fails with EBUSY.
         if (mount((d + "/other").c_str(), (d + "/busy.conf").c_str(), nullptr, MS_BIND, nullptr) != 0)
           return std::string();
         return d + "/busy.conf";
       }},
  };
  // Hides the Op at namespace scope. It carries no expected result, since each operation has to
  // return -1 under each setup.
  struct Op {
    const char *name;
    // The 20000-byte values are larger than the whole 16k file system. "remove" and "remove
    // section" write less than the old file holds, so under the full setup they fail only because
    // the filler has used up the room.
    std::function<int(const char *)> run;
  } ops[] = {
      {"set", [](const char *p) { return QLIBCFileSetKeyValue(p, "b", std::string(20000, 'v').c_str(), nullptr); }},
      {"remove", [](const char *p) { return QLIBCFileRemoveKey(p, "a"); }},
      {"append", [](const char *p) { return QLIBCFileAppendKey(p, "n", std::string(20000, 'v').c_str(), nullptr); }},
      {"set keys", [](const char *p) { return QLIBCFileSetKeys(p, OnePair("b", std::string(20000, 'v')).h, nullptr, nullptr); }},
      {"set section", [](const char *p) { return QLIBCFileSetSection(p, "s", nullptr, OnePair("k", std::string(20000, 'v')).h, nullptr); }},
      {"remove section", [](const char *p) { return QLIBCFileRemoveSection(p, "s"); }},
      {"append section", [](const char *p) { return QLIBCFileAddSectionAtomic(p, "n", OnePair("k", std::string(20000, 'v')).h, nullptr); }},
  };
  for (const auto &s : setups) {
    TempDir dir;
    // Declared after dir and therefore destroyed before it, also when continue leaves the round
    // early: the mount lies inside dir and has to go first.
    std::unique_ptr<Tmpfs> fs;
    const std::string path = s.prepare(dir.path(), fs);
    if (path.empty()) {
      // A setup that cannot be made counts as a failure instead of passing unnoticed, while the
      // loop still tries the remaining setups.
      ADD_FAILURE() << s.name << ": cannot set up";
      continue;
    }
    // The directory of the file itself, which for the tmpfs setups is the root of the mount and
    // not dir. Looking in dir would miss a leftover inside the mount.
    const std::string parent = path.substr(0, path.rfind('/'));
    const auto entriesBefore = dir_entries(parent);
    // Read after the setup is complete: for the mount point it is the inode of the file bound over
    // the path.
    const ino_t inode = stat_of(path).st_ino;
    for (const auto &op : ops) {
      clear_err();
      EXPECT_EQ(op.run(path.c_str()), -1) << s.name << " / " << op.name;
      EXPECT_EQ(QLIBCErrGet(), s.code) << s.name << " / " << op.name;
      EXPECT_EQ(read_file(path), content) << s.name << " / " << op.name;
      EXPECT_EQ(stat_of(path).st_ino, inode) << s.name << " / " << op.name;
      EXPECT_EQ(dir_entries(parent), entriesBefore) << s.name << " / " << op.name;
    }
    // For the tmpfs setups the path is an ordinary file, so the call fails without effect and its
    // result is ignored.
    umount2(path.c_str(), MNT_DETACH);  // the bind mount, if any
    // Does nothing for the mount point setup, which leaves fs empty.
    fs.reset();
  }
}

TEST(Rewrite, NameThatDoesNotFitLeavesTheFormattersCode) {
  // A path that opens but whose temporary name needs more than 4096 bytes.
  TempDir dir;
  std::string path = dir.path();
  while (path.size() < 3800) {
    path += "/" + std::string(200, 'd');
    // mkdir creates one level at a time, so each 201-byte step is made as soon as it is added to
    // the path.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  }
  // The 1 taken off is the slash: from a path of 3900 bytes, the slash and 189 letters make 4090.
  path += "/" + std::string(4090 - path.size() - 1, 'f');
  ASSERT_EQ(path.size(), 4090u);
  write_file(path, "a=1\n");
  // With its terminator the path takes 4091 of the 4096 bytes that Linux allows, so it can be
  // opened, but only 5 bytes remain for what a temporary name adds.
  clear_err();
  EXPECT_EQ(QLIBCFileSetKeyValue(path.c_str(), "a", "2", nullptr), -1);
  // The code comes from building the name and is not replaced by a general open or write error.
  EXPECT_EQ(QLIBCErrGet(), ERR_SNPRINTF_TRUNCATED);
  EXPECT_EQ(read_file(path), "a=1\n");
}

TEST(Rewrite, ArgumentsAndUnusableFiles) {
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  write_file(path, "a=1\n");
  const char *p = path.c_str();
  // d points into this string, so it has to live as long as the cases use d.
  const std::string ds = dir.path();
  const char *d = ds.c_str();
  struct {
    const char *name;
    std::function<int()> run;
    // The codes differ between operations for the same mistake: a directory gives ERR_OPEN_FAILED
    // from set and remove, but ERR_BAD_PARAMETER from append.
    int code;
    // The text that QLIBCErrorGetFile must return. It names the operation that was called, so a
    // caller can tell which one reported the error.
    const char *unit;
  } cases[] = {
      {"set: NULL path", [&] { return QLIBCFileSetKeyValue(nullptr, "a", "1", nullptr); }, ERR_BAD_PARAMETER, "file_set_key_value"},
      {"set: NULL key", [&] { return QLIBCFileSetKeyValue(p, nullptr, "1", nullptr); }, ERR_BAD_PARAMETER, "file_set_key_value"},
      {"set: NULL value", [&] { return QLIBCFileSetKeyValue(p, "a", nullptr, nullptr); }, ERR_BAD_PARAMETER, "file_set_key_value"},
      {"set: directory", [&] { return QLIBCFileSetKeyValue(d, "a", "1", nullptr); }, ERR_OPEN_FAILED, "file_set_key_value"},
      {"set: %d format", [&] { return QLIBCFileSetKeyValue(p, "a", "1", "%s=%d\n"); }, ERR_BAD_FORMAT, "file_set_key_value"},
      {"set: %n format", [&] { return QLIBCFileSetKeyValue(p, "a", "1", "%s%n=%s\n"); }, ERR_BAD_FORMAT, "file_set_key_value"},
      {"set: three strings", [&] { return QLIBCFileSetKeyValue(p, "a", "1", "%s=%s%s\n"); }, ERR_BAD_FORMAT, "file_set_key_value"},
      {"set: no directory", [&] { return QLIBCFileSetKeyValue("/tmp/no/such/dir/f", "a", "1", nullptr); }, ERR_OPEN_FAILED, "file_set_key_value"},
      {"remove: NULL key", [&] { return QLIBCFileRemoveKey(p, nullptr); }, ERR_BAD_PARAMETER, "file_remove_key"},
      {"remove: directory", [&] { return QLIBCFileRemoveKey(d, "a"); }, ERR_OPEN_FAILED, "file_remove_key"},
      {"append: NULL value", [&] { return QLIBCFileAppendKey(p, "a", nullptr, nullptr); }, ERR_BAD_PARAMETER, "file_append_key"},
      {"append: directory", [&] { return QLIBCFileAppendKey(d, "a", "1", nullptr); }, ERR_BAD_PARAMETER, "file_append_key"},
      {"append: bad format", [&] { return QLIBCFileAppendKey(p, "q", "1", "%s=%p\n"); }, ERR_BAD_FORMAT, "file_append_key"},
  };
  for (const auto &c : cases) {
    clear_err();
    EXPECT_EQ(c.run(), -1) << c.name;
    EXPECT_EQ(QLIBCErrGet(), c.code) << c.name;
    EXPECT_STREQ(QLIBCErrorGetFile(), c.unit) << c.name;
  }
  // One check after the loop is enough, as no case may change the file or leave another beside it.
  EXPECT_EQ(read_file(path), "a=1\n");
  EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"kv.conf"});
}

TEST(RemoveKey, DropsEveryLineOfTheKey) {
  struct {
    const char *before, *key;
    // The number of lines removed: a=1 and a=3 give 2. A bare "a" without '=' counts as a line of
    // the key, the comment "#a=1" does not.
    int rc;
    const char *after;
  } cases[] = {
      {"a=1\nb=2\na=3\n", "a", 2, "b=2\n"},
      {"#a=1\n a =2\nc=3", "a", 1, "#a=1\nc=3"},
      {"a\n", "a", 1, ""},
      {"a=1\nb=2", "b", 1, "a=1\n"},
  };
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  for (const auto &c : cases) {
    write_file(path, c.before);
    EXPECT_EQ(QLIBCFileRemoveKey(path.c_str(), c.key), c.rc) << c.before;
    // Lines that stay are copied as they are: the last line "c=3" keeps its missing line end,
    // whereas setting or appending a key completes such a line first.
    EXPECT_EQ(read_file(path), c.after) << c.before;
  }
}

TEST(RemoveKey, MissingKeyOrFileChangesNothing) {
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  write_file(path, "a=1\n#b=2\n");
  const ino_t inode = stat_of(path).st_ino;
  clear_err();
  // The key appears only in a comment, which is no match. The result is 0 with ERR_KEY_NOT_FOUND,
  // and the unchanged inode shows that no new file was put in place.
  EXPECT_EQ(QLIBCFileRemoveKey(path.c_str(), "b"), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
  EXPECT_EQ(read_file(path), "a=1\n#b=2\n");
  EXPECT_EQ(stat_of(path).st_ino, inode);
  EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"kv.conf"});
  // For a missing file the call returns -1 but leaves the error state alone, so the sentinel must
  // survive. A caller who reads the code after this -1 sees whatever an earlier call left there.
  QLIBCErrSetEx(ERR_TIMEOUT, "sentinel", 3);
  EXPECT_EQ(QLIBCFileRemoveKey(dir.file("missing").c_str(), "a"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_TIMEOUT);
  EXPECT_STREQ(QLIBCErrorGetFile(), "sentinel");
}

TEST(AppendKey, AppendsOnlyANewKey) {
  struct {
    const char *before, *key, *value, *format;
    // 1 when the line was appended, 0 when the key exists already. " b =0" counts as key b in
    // spite of its blanks, while "#b=1" does not stand in the way.
    int rc;
    const char *after;
  } cases[] = {
      {"a=1\n", "b", "2", nullptr, 1, "a=1\nb=2\n"},
      {"a=1", "b", "2", nullptr, 1, "a=1\nb=2\n"},
      {"", "b", "2", "%s=\"%s\"\n", 1, "b=\"2\"\n"},
      {"#b=1\n", "b", "2", nullptr, 1, "#b=1\nb=2\n"},
      {"x=1\n b =0\n", "b", "2", nullptr, 0, "x=1\n b =0\n"},
  };
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  for (const auto &c : cases) {
    write_file(path, c.before);
    clear_err();
    EXPECT_EQ(QLIBCFileAppendKey(path.c_str(), c.key, c.value, c.format), c.rc) << c.before;
    EXPECT_EQ(read_file(path), c.after) << c.before;
    // A result of 0 comes with ERR_KEY_EXISTS, which tells it apart from an append, where the
    // error state stays clear.
    EXPECT_EQ(QLIBCErrGet(), c.rc == 0 ? ERR_KEY_EXISTS : 0) << c.before;
    EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"kv.conf"});
  }
  // A missing file is created, as it is when setting a key.
  EXPECT_EQ(QLIBCFileAppendKey(dir.file("new").c_str(), "k", "v", nullptr), 1);
  EXPECT_EQ(read_file(dir.file("new")), "k=v\n");
}

// An accepted format has exactly two plain %s with a '=' between them and a line end. A literal %%
// may be added, but a width, precision or '*' is refused, and so is "=%s%s\n", whose '=' comes
// before both strings.
TEST(CheckFormat, AcceptsPairFormatsOnly) {
  struct {
    const char *format;
    int want;
  } cases[] = {
      {"%s=%s\n", 1},      {"%s=\"%s\"\n", 1}, {"%s = %s\n", 1}, {"%-10s=%.20s\n", 0},
      {"%s%%=%s\n", 1},    {"%s %s\n", 0},     {"%s=%s", 0},     {"=%s%s\n", 0},
      {"%s=\n", 0},        {"%s=%d\n", 0},     {"%s=%s%n\n", 0}, {"%s=%*s\n", 0},
      {"%s=%s%s\n", 0},    {"", 0},
  };
  for (const auto &c : cases) {
    clear_err();
    EXPECT_EQ(QLIBCIFileCheckFormat(c.format), c.want) << c.format;
    // A format without a line end gives ERR_BAD_FORMAT here, while QLIBCFileSetKeyValue and
    // QLIBCFileSetPair report ERR_BAD_PARAMETER for the same "%s=%s".
    EXPECT_EQ(QLIBCErrGet(), c.want ? 0 : ERR_BAD_FORMAT) << c.format;
  }
  // NULL is accepted because the writing functions take it for the plain key=value line.
  EXPECT_EQ(QLIBCIFileCheckFormat(nullptr), 1);
}

TEST(TempFileOpen, CreatesAPrivateFileFromTheTemplate) {
  TempDir dir;
  std::string tmpl = dir.file("x.XXXXXX");
  // The name is filled in within the caller's buffer, so the template must be writable; tmpl is
  // afterwards the path of the file.
  FILE *f = QLIBCFileTempFileOpen(tmpl.data());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(tmpl.find("XXXXXX"), std::string::npos);
  // With this flag the descriptor is closed on exec, so a program started meanwhile does not
  // inherit the file.
  EXPECT_TRUE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC);
  EXPECT_GE(fputs("hello", f), 0);
  // Closing flushes the buffered text, which has to happen before the file is read back.
  fclose(f);
  EXPECT_EQ(read_file(tmpl), "hello");
  EXPECT_EQ(stat_of(tmpl).st_mode & 0777, 0600u);
  // A template without the X characters leaves no place for a unique part and is refused.
  std::string bad = dir.file("no-x");
  clear_err();
  EXPECT_EQ(QLIBCFileTempFileOpen(bad.data()), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(QLIBCFileTempFileOpen(nullptr), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(TmpName, UniqueNamesOfPidAndCounter) {
  char a[64], b[64];
  ASSERT_EQ(QLIBCFileITmpName("tmp.", a, sizeof a), 0);
  ASSERT_EQ(QLIBCFileITmpName("tmp.", b, sizeof b), 0);
  EXPECT_STRNE(a, b);
  const std::string prefix = "tmp." + std::to_string(getpid()) + "-";
  // rfind with position 0 looks only at the start of the string, so this is a prefix test.
  EXPECT_EQ(std::string(a).rfind(prefix, 0), 0u) << a;
  int n1 = std::stoi(std::string(a).substr(prefix.size()));
  int n2 = std::stoi(std::string(b).substr(prefix.size()));
  // Holds only if nothing else in the process takes a name between the two calls, since each call
  // moves the counter on by one.
  EXPECT_EQ(n2, n1 + 1);
  // Too small: refused, and the buffer is left zero-filled.
  char small[8];
  // Filled with a visible byte first, so that the zeros found below must have been written by the
  // call.
  memset(small, 'z', sizeof small);
  clear_err();
  EXPECT_EQ(QLIBCFileITmpName("tmp.", small, sizeof small), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  // Both strings are built with an explicit length, so all 8 bytes are compared and not just those
  // before the first NUL.
  EXPECT_EQ(std::string(small, sizeof small), std::string(sizeof small, '\0'));
  EXPECT_EQ(QLIBCFileITmpName(nullptr, a, sizeof a), -1);
  EXPECT_EQ(QLIBCFileITmpName("p", a, -1), -1);
}

TEST(SetKeys, SetsAndRemovesInOnePass) {
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  write_file(path, "a=0\nb=0\n#a=5\n #c=5\nd=0");
  SzHash *set = QLIBCSzHashAlloc(512);
  SzHash *remove = QLIBCSzHashAlloc(512);
  QLIBCSzHashSetValue(&set, "a", "1");
  QLIBCSzHashSetValue(&set, "c", "3");
  // The empty values here and below are only fillers; lines are removed by key, whatever value
  // they hold.
  QLIBCSzHashSetValue(&remove, "b", "");
  QLIBCSzHashSetValue(&remove, "gone", "");
  const SzHash *setBefore = set, *removeBefore = remove;
  // The 3 counts a replaced, b removed and c appended. "gone" matches no line and adds nothing,
  // and " #c=5" is a comment despite its leading blank, so it does not stop c from being appended.
  EXPECT_EQ(QLIBCFileSetKeys(path.c_str(), set, remove, nullptr), 3);
  EXPECT_EQ(read_file(path), "a=1\n#a=5\n #c=5\nd=0\nc=3\n");
  EXPECT_EQ(set, setBefore);
  EXPECT_EQ(remove, removeBefore);
  // The set table keeps what was appended, the remove table what no line held.
  EXPECT_EQ(QLIBCSzHashGetLength(set), 1);
  EXPECT_STREQ(QLIBCSzHashGetValue(set, "c"), "3");
  EXPECT_EQ(QLIBCSzHashGetLength(remove), 1);
  EXPECT_NE(QLIBCSzHashGetValue(remove, "gone"), nullptr);
  // A key's later lines go too; the trimmed key goes into the format.
  write_file(path, "  \"k\" = 1\nk=2\n");
  SzHash *one = QLIBCSzHashAlloc(512);
  QLIBCSzHashSetValue(&one, "k", "9");
  // The first line is replaced and the second dropped, which makes 2. The key is written as k,
  // without its blanks and quotes, whereas QLIBCFileSetKeyValue keeps the key as the line has it.
  EXPECT_EQ(QLIBCFileSetKeys(path.c_str(), one, nullptr, "%s=\"%s\"\n"), 2);
  EXPECT_EQ(read_file(path), "k=\"9\"\n");
  // A missing file is created with 0644 whatever the umask.
  const std::string fresh = dir.file("fresh.conf");
  // The call above replaced k in the file and so took it out of the table; without setting it
  // again there would be nothing to write.
  QLIBCSzHashSetValue(&one, "k", "1");
  // This umask would cut an ordinary new file down to 0600. Unlike QLIBCFileSetKeyValue, which
  // follows the umask, this call must still give 0644.
  const mode_t old = umask(077);
  EXPECT_EQ(QLIBCFileSetKeys(fresh.c_str(), one, nullptr, nullptr), 1);
  umask(old);
  EXPECT_EQ(read_file(fresh), "k=1\n");
  EXPECT_EQ(stat_of(fresh).st_mode & 07777, 0644u);
  EXPECT_EQ(dir_entries(dir.path()), (std::vector<std::string>{"fresh.conf", "kv.conf"}));
  clear_err();
  EXPECT_EQ(QLIBCFileSetKeys(path.c_str(), one, nullptr, "%d=%s\n"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_FORMAT);
  // One table may be NULL, as above, but not both.
  EXPECT_EQ(QLIBCFileSetKeys(path.c_str(), nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCFileSetKeys(dir.path().c_str(), one, nullptr, nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  QLIBCSzHashFree(set);
  QLIBCSzHashFree(remove);
  QLIBCSzHashFree(one);
}

// In place: the file keeps its inode; a refused format or a failed write
// leaves the previous text, byte for byte.
TEST(SetPair, KeepsTheInodeAndThePreviousTextOnFailure) {
  TempDir dir;
  Tmpfs fs(dir.file("small"), "size=64k,mode=0755");
  ASSERT_TRUE(fs.mounted());
  const std::string path = fs.dir() + "/pairs.conf";
  // Far longer than the new text, so a write in place that did not shorten the file would leave a
  // visible tail.
  const std::string before = "old=1\n" + std::string(20000, 'o') + "\n";
  write_file(path, before);
  const ino_t inode = stat_of(path).st_ino;
  SzHash *h = QLIBCSzHashAlloc(512);
  QLIBCSzHashSetValue(&h, "k", "v");
  // Success is 0 here, not a count of lines as with QLIBCFileSetKeys.
  EXPECT_EQ(QLIBCFileSetPair(path.c_str(), h, nullptr), 0);
  EXPECT_EQ(read_file(path), "k=v\n");
  EXPECT_EQ(stat_of(path).st_ino, inode);

  write_file(path, before);
  struct {
    const char *what;
    std::string key, value;
    const char *format;
    // The disk full case fails in the writing itself: its value of 204800 bytes cannot fit on a
    // file system of 65536. The other three are refused for their format, value or key.
    int code;
  } failures[] = {
      {"format without a line end", "k", "v", "%s=%s", ERR_BAD_PARAMETER},
      {"a value that would not read back", "k", "v\n[x]", nullptr, ERR_BAD_PARAMETER},
      {"a key that would not read back", "#k", "v", nullptr, ERR_BAD_PARAMETER},
      {"disk full", "k", std::string(200 * 1024, 'n'), nullptr, ERR_WRITE_FAILED},
  };
  for (const auto &f : failures) {
    SzHash *t = QLIBCSzHashAlloc(512);
    QLIBCSzHashSetValue(&t, f.key.c_str(), f.value.c_str());
    clear_err();
    EXPECT_EQ(QLIBCFileSetPair(path.c_str(), t, f.format), -1) << f.what;
    EXPECT_EQ(QLIBCErrGet(), f.code) << f.what;
    // The text is written once before the loop, so each case also relies on the one before having
    // left it whole.
    EXPECT_EQ(read_file(path), before) << f.what;
    EXPECT_EQ(stat_of(path).st_ino, inode) << f.what;
    QLIBCSzHashFree(t);
  }
  // A file the call created is gone again after a failed write.
  SzHash *big = QLIBCSzHashAlloc(512);
  QLIBCSzHashSetValue(&big, "k", std::string(200 * 1024, 'n').c_str());
  EXPECT_EQ(QLIBCFileSetPair((fs.dir() + "/new.conf").c_str(), big, nullptr), -1);
  // Without the removal, a failed call would leave an empty or partial file where there was none
  // before.
  EXPECT_FALSE(quon_test::file_exists(fs.dir() + "/new.conf"));
  QLIBCSzHashFree(big);
  QLIBCSzHashFree(h);
}

TEST(SetPair, WritesTheTableAsTheWholeFile) {
  TempDir dir;
  const std::string path = dir.file("pairs.conf");
  // Longer than the line that replaces it, so leftover bytes of the old text would show in the
  // comparison.
  write_file(path, "old=1\nlonger old content\n");
  SzHash *h = QLIBCSzHashAlloc(512);
  QLIBCSzHashSetValue(&h, "k", "v");
  EXPECT_EQ(QLIBCFileSetPair(path.c_str(), h, "%s=\"%s\"\n"), 0);
  EXPECT_EQ(read_file(path), "k=\"v\"\n");
  clear_err();
  EXPECT_EQ(QLIBCFileSetPair(path.c_str(), h, "%s"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  // A NULL path is reported as ERR_OPEN_FAILED, while a NULL table, like a NULL path given to
  // QLIBCFileSetKeyValue, gives ERR_BAD_PARAMETER.
  EXPECT_EQ(QLIBCFileSetPair(nullptr, h, nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(QLIBCFileSetPair(path.c_str(), nullptr, nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  // Data that cannot reach the disk is a failure, not a success.
  if (access("/dev/full", W_OK) == 0) {
    // Writes to this device fail with ENOSPC. For a few buffered bytes such an error can appear as
    // late as the flush or close, so those results matter too.
    EXPECT_EQ(QLIBCFileSetPair("/dev/full", h, nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_WRITE_FAILED);
  }
  QLIBCSzHashFree(h);
}

// Lines are matched as the look-up matches them, and no line of a key set or
// removed is left behind.
TEST(SetKeys, MatchesLinesAsTheLookUpAndLeavesNoOtherLineOfTheKey) {
  struct Case {
    const char *name, *before;
    std::map<std::string, std::string> set;
    std::vector<std::string> remove;
    // Counts each line replaced, dropped or appended. With k both set and removed, k=1, k=2 and
    // k=3 give one replaced and two dropped, 3 in all; a single k=1 is dropped and k=9 appended,
    // which makes 2.
    int rc;
    const char *after;
  } cases[] = {
      {"duplicates of a set key", "k=1\nx=1\nk=2\nk\n", {{"k", "9"}}, {}, 3, "k=9\nx=1\n"},
      {"duplicates of a removed key", "k=1\nx=1\n\"k\"=2\n", {}, {"k"}, 2, "x=1\n"},
      {"set and removed: first dropped, next replaced, rest dropped", "k=1\nk=2\nk=3\n", {{"k", "9"}},
       {"k"}, 3, "k=9\n"},
      {"set and removed, one line: dropped, then appended", "k=1\nx=1\n", {{"k", "9"}}, {"k"}, 2,
       "x=1\nk=9\n"},
      // As the library writes a key that begins with a double quote.
      {"key with a leading quote, quoted value", "\"k=\"1\"\nx=1\n\"k=\"2\"\n", {{"\"k", "9"}}, {}, 2,
       "\"k=9\nx=1\n"},
      {"key with a leading quote, bare value ending in a quote", "\"k=1\"\n", {{"\"k", "9"}}, {}, 1, "\"k=9\n"},
      {"key with quotes inside", "\"a\"b=\"1\"\n", {}, {"\"a\"b"}, 1, ""},
      // The whole line in quotes: its key is the text up to the '=', quote
      // included, for the look-up and here.
      {"line in quotes", "\"k=1\"\n", {{"k", "9"}}, {}, 1, "\"k=1\"\nk=9\n"},
      {"leading '=' skipped", "==k=1\n", {{"k", "9"}}, {}, 1, "k=9\n"},
      {"comments and blank lines stay", "#k=1\n;k=1\n\n  \nk=1\n", {}, {"k", ""}, 1, "#k=1\n;k=1\n\n  \n"},
  };
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.before);
    SzHash *set = QLIBCSzHashAlloc(512);
    SzHash *remove = QLIBCSzHashAlloc(512);
    for (const auto &[k, v] : c.set) QLIBCSzHashSetValue(&set, k.c_str(), v.c_str());
    // One case also removes the empty key, which must not match blank lines: they stay in the
    // file, and its count is 1 for k alone.
    for (const auto &k : c.remove) QLIBCSzHashSetValue(&remove, k.c_str(), "");
    EXPECT_EQ(QLIBCFileSetKeys(path.c_str(), set, remove, nullptr), c.rc);
    EXPECT_EQ(read_file(path), c.after);
    // Goes through the case's own map and not the table, because QLIBCFileSetKeys has taken the
    // replaced entries out of the table.
    for (const auto &[k, v] : c.set) {
      // Empty from the start, so that after a failed look-up the comparison below sees an empty
      // string and not stray bytes.
      char first[64] = "", last[64] = "";
      EXPECT_GT(QLIBCFileGetKeyValue(path.c_str(), k.c_str(), first, sizeof first, 0), 0) << k;
      // Looks the key up a second time with LINE_MATCH_ALL. Both ways must return the new value,
      // so an older line of the key left in the file would be noticed.
      EXPECT_GT(QLIBCFileGetKeyValue(path.c_str(), k.c_str(), last, sizeof last, LINE_MATCH_ALL), 0) << k;
      EXPECT_EQ(first, v);
      EXPECT_EQ(last, v);
    }
    QLIBCSzHashFree(set);
    QLIBCSzHashFree(remove);
  }
}
