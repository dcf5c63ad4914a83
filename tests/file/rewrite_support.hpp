// Fixtures for the tests of the rewriting operations: small file systems of
// the test's own (every test program is root in its own mount namespace),
// and a look at what a rewrite left in a directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <dirent.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <quoncore.h>

#include "quon_test.hpp"

namespace quon_test {

// A tmpfs mounted over a fresh directory, unmounted at scope exit.
class Tmpfs {
 public:
  explicit Tmpfs(const std::string &dir, const char *options = "size=64k,mode=0755") : dir_(dir) {
    ::mkdir(dir_.c_str(), 0755);
    mounted_ = ::mount("quon-test-tmpfs", dir_.c_str(), "tmpfs", 0, options) == 0;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool remount_read_only() {
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  const std::string &dir() const { return dir_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// From now on this process (and what it forks) cannot make unnamed files:
// an open with O_TMPFILE fails with EOPNOTSUPP, as on a file system that
// has none. For a forked child of a test.
inline bool refuse_unnamed_files() {
  return fail_openat_with(020000000 /* __O_TMPFILE */, EOPNOTSUPP);
}

// Where a rewrite's temporary file lives until the rename.
enum class Temporary { Unnamed, Named };
inline const char *name_of(Temporary t) { return t == Temporary::Unnamed ? "unnamed temporary" : "named temporary"; }

// Runs body (gtest assertions) in a forked child, there without unnamed
// files for Temporary::Named; its failures fail the calling test.
inline void in_child(Temporary t, const std::function<void()> &body) {
  SCOPED_TRACE(name_of(t));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (t == Temporary::Named && !refuse_unnamed_files()) {
      ADD_FAILURE() << "cannot refuse unnamed files";
      ::_exit(1);
    }
    body();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed: " << status;
}

// Names in a directory, "." and ".." left out, sorted.
inline std::vector<std::string> dir_entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (dirent *e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline struct stat stat_of(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// One edit on a file holding `before`: its result, the file afterwards and
// the error code it left.
struct Edit {
  const char *name;
  std::string before;
  std::function<int(const char *path)> run;
  int rc;
  std::string after;
  int code = 0;
};

inline void run_edits(const std::vector<Edit> &edits) {
  TempDir dir;
  const std::string path = dir.file("f.txt");
  for (const auto &e : edits) {
    write_file(path, e.before);
    const ino_t inode = stat_of(path).st_ino;
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(e.run(path.c_str()), e.rc) << e.name;
    EXPECT_EQ(read_file(path), e.after) << e.name;
    EXPECT_EQ(QLIBCErrGet(), e.code) << e.name;
    if (e.before == e.after) {
      EXPECT_EQ(stat_of(path).st_ino, inode) << e.name << ": untouched";
    }
    EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"f.txt"}) << e.name;
  }
}

}  // namespace quon_test
