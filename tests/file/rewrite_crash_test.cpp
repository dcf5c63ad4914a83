// A rewrite never exposes a partial file: not to a process killed in the
// middle of it, not to a reader running beside it.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <random>
#include <set>
#include <sys/stat.h>
#include <vector>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "quon_test.hpp"
#include "rewrite_support.hpp"

using quon_test::read_file;
using quon_test::TempDir;
using quon_test::write_file;

namespace {

constexpr int kFillerLines = 64;
constexpr size_t kPayload = 12 * 1024;  // several stdio buffers: a torn write would show

std::string filler() {
  std::string s;
  for (int i = 0; i < kFillerLines; ++i) s += "line_" + std::to_string(i) + "=\"some value " + std::to_string(i) + "\"\n";
  return s;
}

std::string payload(unsigned gen) { return std::string(kPayload, static_cast<char>('a' + gen % 26)); }

// The version a complete file holds, or -1 for anything else (a mixture, a
// truncation, a missing line).
int version_of(const std::string &content) {
  static const std::string head = filler();
  if (content.compare(0, head.size(), head) != 0) return -1;
  std::string rest = content.substr(head.size());
  const std::string key = "payload=";
  if (rest.size() != key.size() + kPayload + 1 || rest.compare(0, key.size(), key) != 0 ||
      rest.back() != '\n')
    return -1;
  const char c = rest[key.size()];
  if (c < 'a' || c > 'z' || rest.find_first_not_of(c, key.size()) != rest.size() - 1) return -1;
  return c - 'a';
}

// Rewrites the payload forever, one complete version after another; says
// on `ready` when the first one is done, so that a kill lands while
// versions change however slow the machine is.
[[noreturn]] void rewrite_forever(const std::string &path, unsigned start, int ready) {
  for (unsigned gen = start;; ++gen) {
    if (QLIBCFileSetKeyValue(path.c_str(), "payload", payload(gen).c_str(), nullptr) != 1) _exit(3);
    if (ready >= 0) {
      if (write(ready, "r", 1) != 1) _exit(5);
      close(ready);
      ready = -1;
    }
  }
}

}  // namespace

// A rewriter killed at any moment leaves one complete version, old or new.
// With unnamed temporary files it leaves nothing else either, but for a kill
// between naming the file and renaming it; with named ones (a file system
// without unnamed files) a kill during the writing leaves its copy beside
// the file. The count of kills that left one is reported for both.
TEST(RewriteCrash, KilledRewriterLeavesOneCompleteVersion) {
  using quon_test::Temporary;
  struct Case {
    Temporary temporary;
    int kills;
  } cases[] = {{Temporary::Unnamed, 1000}, {Temporary::Named, 300}};
  for (const Case &c : cases) {
    SCOPED_TRACE(quon_test::name_of(c.temporary));
    TempDir dir;
    const std::string path = dir.file("crash.conf");
    write_file(path, filler() + "payload=" + payload(0) + "\n");
    std::mt19937 rng(12345);
    std::set<int> seen;
    int leftovers = 0;
    for (int kill = 0; kill < c.kills; ++kill) {
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(ready[0]);
        if (c.temporary == Temporary::Named && !quon_test::refuse_unnamed_files()) _exit(4);
        rewrite_forever(path, static_cast<unsigned>(kill) + 1, ready[1]);
      }
      close(ready[1]);
      char byte = 0;
      ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the rewriter ended before its first rewrite";
      close(ready[0]);
      usleep(std::uniform_int_distribution<unsigned>(0, 1500)(rng));
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the rewriter stopped by itself: " << status;
      const int v = version_of(read_file(path));
      ASSERT_GE(v, 0) << "after kill " << kill << " the file is no complete version";
      seen.insert(v);
      bool left = false;
      for (const auto &name : quon_test::dir_entries(dir.path()))
        if (name != "crash.conf") {
          left = true;
          unlink(dir.file(name).c_str());
        }
      leftovers += left;
    }
    // The kills landed while versions were changing, not only before the first.
    EXPECT_GT(seen.size(), 5u);
    std::printf("%s: %d of %d kills left a temporary file\n", quon_test::name_of(c.temporary), leftovers,
                c.kills);
    RecordProperty(c.temporary == Temporary::Unnamed ? "unnamed_leftovers" : "named_leftovers", leftovers);
    if (c.temporary == Temporary::Unnamed)
      // The naming and the rename are two system calls back to back; on this
      // memory file system the rest of a rewrite is short too, so the share
      // of kills landing between them is larger than on a disk.
      EXPECT_LE(leftovers * 100, c.kills * 5) << "more kills left a file than land between naming and rename";
    else
      EXPECT_GT(leftovers, 0) << "the named temporary was not used";
  }
}

TEST(RewriteCrash, ConcurrentReaderSeesOnlyCompleteVersions) {
  TempDir dir;
  const std::string path = dir.file("shared.conf");
  write_file(path, filler() + "payload=" + payload(0) + "\n");
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) rewrite_forever(path, 1, -1);
  std::set<int> seen;
  int bad = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  int reads = 0;
  while (std::chrono::steady_clock::now() < until || seen.size() < 3) {
    const int v = version_of(read_file(path));
    if (v < 0) ++bad;
    else seen.insert(v);
    if (++reads > 200000) break;
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_GE(seen.size(), 3u) << "the writer made no progress while being read";
}

// Writers in several processes that each add their own keys under the file's
// named lock lose none: each rewrite starts from the file the one before it
// renamed into place.
TEST(RewriteCrash, WritersHoldingTheNamedLockLoseNoUpdate) {
  std::system("rm -rf " QUON_LOCK_DIR);
  ASSERT_EQ(mkdir(QUON_LOCK_DIR, 0755), 0);
  ASSERT_EQ(QLIBCILockCheckDir(), 0);
  TempDir dir;
  const std::string path = dir.file("shared.conf");
  write_file(path, "# shared\n");
  constexpr int kWriters = 4, kKeys = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int n = 0; n < kKeys; ++n) {
        const std::string key = "w" + std::to_string(w) + "_" + std::to_string(n);
        if (QLIBCFileLock(0x802, 60) != 0) _exit(2);
        // Alternate the rewriting operations: all of them start from the file.
        int rc = n % 2 == 0 ? QLIBCFileSetKeyValue(path.c_str(), key.c_str(), "v", nullptr)
                            : QLIBCFileAppendKey(path.c_str(), key.c_str(), "v", nullptr);
        if (rc != 1) _exit(3);
        if (QLIBCFileUnlock(0x800) != 0) _exit(4);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t c : children) {
    int status = 0;
    ASSERT_EQ(waitpid(c, &status, 0), c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::string content = read_file(path);
  int lines = 0;
  for (char c : content) lines += c == '\n';
  EXPECT_EQ(lines, 1 + kWriters * kKeys);
  for (int w = 0; w < kWriters; ++w)
    for (int n = 0; n < kKeys; ++n) {
      const std::string key = "w" + std::to_string(w) + "_" + std::to_string(n);
      EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), key.c_str(), nullptr, 0, 0), 2) << key;
    }
}
