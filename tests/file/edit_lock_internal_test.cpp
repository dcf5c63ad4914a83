// Editors of one file are serialised: concurrent edits of distinct keys by
// separate processes all land, for every writer that reads a file and then
// replaces or appends to it; the lock goes with a killed holder, a lock
// another user holds makes an edit fail after the bound instead of hanging,
// a caller's own flock never deadlocks it; and a rewrite never follows a
// link the protected-links rule refuses.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "internal/replace_file.hpp"
#include "quon_test.hpp"
#include "rewrite_support.hpp"

using quon_test::dir_entries;
using quon_test::read_file;
using quon_test::TempDir;
using quon_test::write_file;

namespace {

constexpr uid_t kUser = 1000;

std::string key_of(int proc, int edit) { return "k" + std::to_string(proc) + "_" + std::to_string(edit); }
std::string value_of(int proc, int edit) { return "v" + std::to_string(proc) + "x" + std::to_string(edit); }

SzHash *hash_of(const std::string &key, const std::string &value) {
  SzHash *h = QLIBCSzHashAlloc(1024);
  if (h != nullptr && QLIBCSzHashSetValue(&h, key.c_str(), value.c_str()) < 0) {
    QLIBCSzHashFree(h);
    return nullptr;
  }
  return h;
}

bool drop_to(uid_t uid) { return setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0; }

// Starts `procs` children at once (each waits on a pipe the parent then
// closes); each runs body(i) and exits with its result. The children's
// exit statuses.
std::vector<int> run_together(int procs, const std::function<int(int)> &body) {
  int gate[2];
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> pids;
  for (int i = 0; i < procs; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);
      _exit(body(i));
    }
    pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> statuses;
  for (pid_t pid : pids) {
    int st = 0;
    waitpid(pid, &st, 0);
    statuses.push_back(st);
  }
  return statuses;
}

// One writer: the file it starts from, one edit (0 for success), and
// whether edit j of process i is in the file afterwards.
struct Writer {
  const char *name;
  std::function<std::string(int procs, int edits)> before;
  std::function<bool(const char *path, int i, int j)> edit;
  std::function<bool(const char *path, int i, int j)> landed;
  bool readOnlyFile;  // also edits a 0444 file it owns (read-only editors)
};

bool kv_holds(const char *path, int i, int j) {
  char out[64] = {};
  return QLIBCFileGetKeyValue(path, key_of(i, j).c_str(), out, sizeof out, 0) > 0 && value_of(i, j) == out;
}
bool section_holds(const char *path, const std::string &section, const std::string &key, const std::string &value) {
  char out[64] = {};
  return QLIBCFileGetSectionValue(path, section.c_str(), key.c_str(), out, sizeof out) == 0 && value == out;
}
bool holds_line(const char *path, const std::string &line) {
  return read_file(path).find("\n" + line + "\n") != std::string::npos;
}
std::string all_keys(int procs, int edits) {
  std::string s = "# every key\n";
  for (int i = 0; i < procs; ++i)
    for (int j = 0; j < edits; ++j) s += key_of(i, j) + "=old\n";
  return s;
}

const std::vector<Writer> &writers() {
  static const std::vector<Writer> w = {
      {"QLIBCFileSetKeyValue", [](int, int) { return "# keys\n"; },
       [](const char *p, int i, int j) {
         return QLIBCFileSetKeyValue(p, key_of(i, j).c_str(), value_of(i, j).c_str(), nullptr) == 1;
       },
       kv_holds, true},
      {"QLIBCFileSetKeys", [](int, int) { return "# keys\n"; },
       [](const char *p, int i, int j) {
         SzHash *h = hash_of(key_of(i, j), value_of(i, j));
         const bool ok = h != nullptr && QLIBCFileSetKeys(p, h, nullptr, nullptr) == 1;
         QLIBCSzHashFree(h);
         return ok;
       },
       kv_holds, true},
      {"QLIBCFileAppendKey", [](int, int) { return "# keys\n"; },
       [](const char *p, int i, int j) {
         return QLIBCFileAppendKey(p, key_of(i, j).c_str(), value_of(i, j).c_str(), nullptr) == 1;
       },
       kv_holds, false},
      {"QLIBCFileRemoveKey", all_keys,
       [](const char *p, int i, int j) { return QLIBCFileRemoveKey(p, key_of(i, j).c_str()) == 1; },
       [](const char *p, int i, int j) {
         char out[64];
         return QLIBCFileGetKeyValue(p, key_of(i, j).c_str(), out, sizeof out, 0) == 0;
       },
       true},
      {"QUONFileSectionSet", [](int, int) { return "[s]\nseed=1\n"; },
       [](const char *p, int i, int j) {
         return QUONFileSectionSet(p, "s", key_of(i, j).c_str(), value_of(i, j).c_str()) >= 0;
       },
       [](const char *p, int i, int j) { return section_holds(p, "s", key_of(i, j), value_of(i, j)); }, true},
      {"QLIBCFileSetSectionValue", [](int, int) { return "[s]\nseed=1\n"; },
       [](const char *p, int i, int j) {
         return QLIBCFileSetSectionValue(p, "s", key_of(i, j).c_str(), value_of(i, j).c_str()) == 0;
       },
       [](const char *p, int i, int j) { return section_holds(p, "s", key_of(i, j), value_of(i, j)); }, true},
      {"QLIBCFileSetSection",
       [](int procs, int edits) {
         std::string s;
         for (int i = 0; i < procs; ++i)
           for (int j = 0; j < edits; ++j) s += "[" + key_of(i, j) + "]\nk=old\n";
         return s;
       },
       [](const char *p, int i, int j) {
         SzHash *h = hash_of("k", value_of(i, j));
         const bool ok = h != nullptr && QLIBCFileSetSection(p, key_of(i, j).c_str(), nullptr, h, nullptr) == 1;
         QLIBCSzHashFree(h);
         return ok;
       },
       [](const char *p, int i, int j) { return section_holds(p, key_of(i, j), "k", value_of(i, j)); }, true},
      {"QLIBCFileAddSection", [](int, int) { return "[first]\na=1\n"; },
       [](const char *p, int i, int j) {
         SzHash *h = hash_of("k", value_of(i, j));
         const bool ok = h != nullptr && QLIBCFileAddSection(p, key_of(i, j).c_str(), h, nullptr) == 1;
         QLIBCSzHashFree(h);
         return ok;
       },
       [](const char *p, int i, int j) { return section_holds(p, key_of(i, j), "k", value_of(i, j)); }, false},
      {"QLIBCFileAddSectionAtomic", [](int, int) { return "[first]\na=1\n"; },
       [](const char *p, int i, int j) {
         SzHash *h = hash_of("k", value_of(i, j));
         const bool ok = h != nullptr && QLIBCFileAddSectionAtomic(p, key_of(i, j).c_str(), h, nullptr) == 1;
         QLIBCSzHashFree(h);
         return ok;
       },
       [](const char *p, int i, int j) { return section_holds(p, key_of(i, j), "k", value_of(i, j)); }, true},
      {"QLIBCFileAddLine", [](int, int) { return "first\n"; },
       [](const char *p, int i, int j) {
         return QLIBCFileAddLine(p, nullptr, key_of(i, j).c_str(), LINE_ADD_AFTER) == 1;
       },
       [](const char *p, int i, int j) { return holds_line(p, key_of(i, j)); }, false},
      {"QLIBCFileAddLineByKey", [](int, int) { return "first\n"; },
       [](const char *p, int i, int j) {
         return QLIBCFileAddLineByKey(p, nullptr, (key_of(i, j) + "\n").c_str(), LINE_ADD_AFTER, " ") == 0;
       },
       [](const char *p, int i, int j) { return holds_line(p, key_of(i, j)); }, false},
      {"QLIBCFileReplaceLine",
       [](int procs, int edits) {
         std::string s = "first\n";
         for (int i = 0; i < procs; ++i)
           for (int j = 0; j < edits; ++j) s += key_of(i, j) + "\n";
         return s;
       },
       [](const char *p, int i, int j) {
         return QLIBCFileReplaceLine(p, key_of(i, j).c_str(), value_of(i, j).c_str(), 1) == 1;
       },
       [](const char *p, int i, int j) { return holds_line(p, value_of(i, j)); }, true},
  };
  return w;
}

// Several processes editing distinct keys of one file at the same moment:
// every edit lands, by root and by the unprivileged owner of a read-only
// (0444) file in its own directory, which may only read the file it
// replaces.
TEST(EditLock, ConcurrentEditorsOfDistinctKeysAllLand) {
  constexpr int kProcs = 6, kEdits = 15;
  for (const bool readOnly : {false, true}) {
    for (const Writer &w : writers()) {
      if (readOnly && !w.readOnlyFile) continue;
      SCOPED_TRACE(std::string(w.name) + (readOnly ? ", read-only file of an unprivileged owner" : ", root"));
      TempDir dir;
      const std::string path = dir.file("f.conf");
      write_file(path, w.before(kProcs, kEdits));
      if (readOnly) {
        ASSERT_EQ(0, chown(dir.path().c_str(), kUser, kUser));
        ASSERT_EQ(0, chown(path.c_str(), kUser, kUser));
        ASSERT_EQ(0, chmod(path.c_str(), 0444));
      }
      const std::vector<int> st = run_together(kProcs, [&](int i) {
        if (readOnly && !drop_to(kUser)) return 10;
        int failed = 0;
        for (int j = 0; j < kEdits; ++j) failed += w.edit(path.c_str(), i, j) ? 0 : 1;
        return failed > 0 ? 1 : 0;
      });
      for (int s : st) EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << "a child's edit failed: " << s;
      int lost = 0;
      for (int i = 0; i < kProcs; ++i)
        for (int j = 0; j < kEdits; ++j) lost += w.landed(path.c_str(), i, j) ? 0 : 1;
      EXPECT_EQ(0, lost) << "of " << kProcs * kEdits << " edits";
      if (readOnly) {
        EXPECT_EQ(0444u, quon_test::stat_of(path).st_mode & 07777);
      }
      EXPECT_EQ(std::vector<std::string>{"f.conf"}, dir_entries(dir.path())) << "nothing beside the file";
    }
  }
}

// Several processes making the same change at once, where only one may
// make it: a check-then-append of one key or section lands once (the others
// find it), and whole-file writes in place leave exactly one writer's text.
TEST(EditLock, CheckThenAppendLandsOnce) {
  constexpr int kProcs = 8;
  auto section = [](const char *p, bool atomic) {
    SzHash *h = hash_of("k", "v");
    const int rc = atomic ? QLIBCFileAddSectionAtomic(p, "same", h, nullptr) : QLIBCFileAddSection(p, "same", h, nullptr);
    QLIBCSzHashFree(h);
    return rc;
  };
  struct Case {
    const char *name;
    std::function<int(const char *path, int i)> edit;  // 1: this one made the change
    std::function<bool(const std::string &after)> once;
  } cases[] = {
      {"QLIBCFileAppendKey", [](const char *p, int) { return QLIBCFileAppendKey(p, "same", "v", nullptr); },
       [](const std::string &a) { return a == "a=1\nsame=v\n"; }},
      {"QLIBCFileAddSection", [&](const char *p, int) { return section(p, false); },
       [](const std::string &a) { return a == "a=1\n[same]\nk=v\n"; }},
      {"QLIBCFileAddSectionAtomic", [&](const char *p, int) { return section(p, true); },
       [](const std::string &a) { return a == "a=1\n[same]\nk=v\n"; }},
      {"QLIBCFileSetPair",
       [](const char *p, int i) {
         // Tables of different lengths: an interleaving would show.
         SzHash *h = hash_of("k" + std::to_string(i), std::string(100 + 37 * i, 'x'));
         const int rc = h != nullptr && QLIBCFileSetPair(p, h, nullptr) == 0 ? 1 : -1;
         QLIBCSzHashFree(h);
         return rc;
       },
       [](const std::string &a) {
         for (int i = 0; i < kProcs; ++i)
           if (a == "k" + std::to_string(i) + "=" + std::string(100 + 37 * i, 'x') + "\n") return true;
         return false;
       }},
  };
  for (const Case &c : cases) {
    for (int round = 0; round < 20; ++round) {
      TempDir dir;
      const std::string path = dir.file("f.conf");
      write_file(path, "a=1\n");
      const std::vector<int> st = run_together(kProcs, [&](int i) {
        const int rc = c.edit(path.c_str(), i);
        return rc == 1 ? 1 : rc == 0 ? 0 : 2;
      });
      int made = 0;
      for (int s : st) {
        ASSERT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) < 2) << c.name << ": an edit failed";
        made += WEXITSTATUS(s);
      }
      if (std::string(c.name) != "QLIBCFileSetPair") {
        EXPECT_EQ(1, made) << c.name << ", round " << round;
      }
      ASSERT_TRUE(c.once(read_file(path))) << c.name << ", round " << round << ":\n" << read_file(path);
    }
  }
}

// A child that holds a file's edit lock (open_old() done, no commit) and
// waits; the parent gets the pid and a pipe that says it holds the lock.
pid_t hold_edit_lock(const std::string &path, uid_t uid) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    if (uid != 0 && !drop_to(uid)) _exit(10);
    quon::Replacement r(path.c_str());
    if (r.open_old(quon::Replacement::Access::Read, quon::NewFile::refused()) != 0) _exit(11);
    (void)!write(ready[1], "h", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  const bool held = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (!held) {
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// A holder killed with SIGKILL in the middle of its edit frees the lock:
// the next editor goes on at once.
TEST(EditLock, KilledHolderFreesTheLock) {
  TempDir dir;
  const std::string path = dir.file("f.conf");
  write_file(path, "a=1\n");
  const pid_t holder = hold_edit_lock(path, 0);
  ASSERT_GT(holder, 0);
  ASSERT_EQ(0, kill(holder, SIGKILL));
  ASSERT_EQ(holder, waitpid(holder, nullptr, 0));
  double took = quon_test::seconds_of([&] { EXPECT_EQ(1, QLIBCFileSetKeyValue(path.c_str(), "b", "2", nullptr)); });
  EXPECT_EQ("a=1\nb=2\n", read_file(path));
  EXPECT_LT(took, quon::kEditLockSeconds) << "the edit waited for a dead holder";
}

// Another user who may read the file holds its lock: root's edits wait for
// the bound, then fail with ERR_LOCK_FAILED and leave the file as it was.
TEST(EditLock, LockOfAnotherUserFailsTheEditAfterTheBound) {
  TempDir dir;
  const std::string path = dir.file("f.conf");
  write_file(path, "[s]\na=1\n");
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  ASSERT_EQ(0, chmod(path.c_str(), 0644));
  const pid_t holder = hold_edit_lock(path, 65534);
  ASSERT_GT(holder, 0);
  const ino_t inode = quon_test::stat_of(path).st_ino;
  struct Case {
    const char *name;
    std::function<int()> edit;
    int failed;
  } cases[] = {
      {"set", [&] { return QLIBCFileSetKeyValue(path.c_str(), "b", "2", nullptr); }, -1},
      {"section set", [&] { return QUONFileSectionSet(path.c_str(), "s", "b", "2"); }, -1},
  };
  for (const Case &c : cases) {
    quon_test::clear_err();
    int rc = 0;
    const double took = quon_test::seconds_of([&] { rc = c.edit(); });
    EXPECT_EQ(c.failed, rc) << c.name;
    EXPECT_EQ(ERR_LOCK_FAILED, QLIBCErrGet()) << c.name;
    EXPECT_GE(took, quon::kEditLockSeconds - 0.5) << c.name << ": it gave up before the bound";
    EXPECT_EQ("[s]\na=1\n", read_file(path)) << c.name;
    EXPECT_EQ(inode, quon_test::stat_of(path).st_ino) << c.name;
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(1, QLIBCFileSetKeyValue(path.c_str(), "b", "2", nullptr)) << "free again";
}

// A caller holding its own flock on the file or its directory (a by-file
// lock of this library, flock(1), a named lock) edits it without waiting
// for itself.
TEST(EditLock, CallersOwnFlockDoesNotDeadlock) {
  TempDir dir;
  const std::string path = dir.file("f.conf");
  mkdir("/run/zuzurar", 0755);
  mkdir("/run/zuzurar/lock", 0755);
  struct Case {
    const char *name;
    std::function<int()> take;  // a descriptor to close afterwards, or -1
    std::function<void()> drop;
  } cases[] = {
      {"QLIBCFileLockByFile on the file",
       [&] {
         int fd = -1;
         return QLIBCFileLockByFile(path.c_str(), 1, &fd) == 1 ? fd : -2;
       },
       [] {}},
      {"flock on the file through a read-only descriptor",
       [&] {
         const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
         return fd >= 0 && flock(fd, LOCK_EX) == 0 ? fd : -2;
       },
       [] {}},
      {"flock on the directory",
       [&] {
         const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         return fd >= 0 && flock(fd, LOCK_EX) == 0 ? fd : -2;
       },
       [] {}},
      {"the information file's named lock", [] { return QLIBCFileLock(0x806, 5) == 0 ? -1 : -2; },
       [] { QLIBCFileUnlock(0x800); }},
  };
  int n = 0;
  for (const Case &c : cases) {
    write_file(path, "[s]\na=1\n");
    const int fd = c.take();
    ASSERT_NE(-2, fd) << c.name;
    const std::string v = std::to_string(++n);
    double took = quon_test::seconds_of([&] {
      EXPECT_EQ(1, QLIBCFileSetKeyValue(path.c_str(), "b", v.c_str(), nullptr)) << c.name;
      EXPECT_LE(0, QUONFileSectionSet(path.c_str(), "s", "c", v.c_str())) << c.name;
      EXPECT_EQ(1, QLIBCFileAddLine(path.c_str(), nullptr, "tail", LINE_ADD_AFTER)) << c.name;
    });
    EXPECT_LT(took, quon::kEditLockSeconds) << c.name << ": the edits waited";
    EXPECT_TRUE(section_holds(path.c_str(), "s", "b", v)) << c.name;
    EXPECT_TRUE(section_holds(path.c_str(), "s", "c", v)) << c.name;
    EXPECT_TRUE(holds_line(path.c_str(), "tail")) << c.name;
    if (fd >= 0) close(fd);
    c.drop();
  }
}

// An unprivileged user's link in the sticky /tmp to a file it may not read
// (0644 inside a 0700 directory): root's rewrites refuse it, whatever
// fs.protected_symlinks says, and nothing of the file reaches /tmp. Root's
// own link there is followed as before.
TEST(EditLock, RewriteRefusesALinkTheProtectedLinksRuleRefuses) {
  ASSERT_EQ(0, chmod("/tmp", 01777));
  TempDir secret;
  ASSERT_EQ(0, chmod(secret.path().c_str(), 0700));
  const std::string target = secret.file("f.conf");
  const std::string text = "[s]\nsecret=hunter2\n";
  write_file(target, text);
  ASSERT_EQ(0, chmod(target.c_str(), 0644));
  const std::string link = "/tmp/edit-lock-link";
  unlink(link.c_str());
  const std::vector<int> made = run_together(1, [&](int) {
    return drop_to(kUser) && symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1;
  });
  ASSERT_EQ(1u, made.size());
  ASSERT_TRUE(WIFEXITED(made[0]) && WEXITSTATUS(made[0]) == 0);
  const auto tmpBefore = dir_entries("/tmp");

  struct Case {
    const char *name;
    std::function<int()> edit;
  } cases[] = {
      {"set", [&] { return QLIBCFileSetKeyValue(link.c_str(), "b", "2", nullptr); }},
      {"section set", [&] { return QUONFileSectionSet(link.c_str(), "s", "b", "2"); }},
      {"section value", [&] { return QLIBCFileSetSectionValue(link.c_str(), "s", "b", "2"); }},
      {"lines add", [&] { return QLIBCFileAddLine(link.c_str(), nullptr, "x", LINE_ADD_AFTER); }},
      {"lines replace", [&] { return QLIBCFileReplaceSubStr(link.c_str(), "hunter2", "x"); }},
      {"append section", [&] {
         SzHash *h = hash_of("k", "v");
         const int rc = QLIBCFileAddSection(link.c_str(), "t", h, nullptr);
         QLIBCSzHashFree(h);
         return rc;
       }},
  };
  for (const Case &c : cases) {
    quon_test::clear_err();
    EXPECT_EQ(-1, c.edit()) << c.name;
    EXPECT_EQ(ERR_OPEN_FAILED, QLIBCErrGet()) << c.name;
    struct stat st {};
    EXPECT_EQ(0, lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.name << ": the link was replaced";
    EXPECT_EQ(text, read_file(target)) << c.name;
  }
  EXPECT_EQ(tmpBefore, dir_entries("/tmp")) << "a new file in /tmp";

  // Root's own link in /tmp: read through, replaced by a regular file.
  const std::string own = "/tmp/edit-lock-own";
  ASSERT_EQ(0, symlink(target.c_str(), own.c_str()));
  EXPECT_EQ(1, QLIBCFileSetKeyValue(own.c_str(), "b", "2", nullptr));
  EXPECT_EQ(text + "b=2\n", read_file(own));
  EXPECT_EQ(text, read_file(target));
  unlink(own.c_str());
  unlink(link.c_str());
}

}  // namespace
