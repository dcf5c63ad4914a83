// ICU, the store engine, libcrypt and libapparmor are loaded at their first
// use: a program maps none of them until it calls a family that needs one,
// and a program that cannot load one gets a failure with a recorded code
// from the calls that need it, never a crash, while the rest keeps working.
//
// Each case runs this program once more as a child (the mapping at start-up
// and the loader's search path are fixed at exec), which reports what it saw
// as "name value" lines from a constructor that runs before the tests.
#include <gtest/gtest.h>
#include <quoncore.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uvernum.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../src/bdb/detail/db185.h"
#include "quon_test.hpp"

namespace {

constexpr const char kModeVar[] = "QUON_LAZY_DEPS_CHILD";
constexpr const char kStoreVar[] = "QUON_LAZY_DEPS_STORE";

// Which of the four dependencies this process has mapped, as "icu db crypt
// apparmor" flags ("0000": none).
std::string mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool icu = false, db = false, crypt = false, aa = false;
  while (std::getline(maps, line)) {
    icu |= line.find("/libicuuc.so") != std::string::npos || line.find("/libicui18n.so") != std::string::npos;
    db |= line.find("/libdb1") != std::string::npos || line.find("/libdb.so.2") != std::string::npos;
    crypt |= line.find("/libcrypt.so") != std::string::npos;
    aa |= line.find("/libapparmor.so") != std::string::npos;
  }
  return std::string(icu ? "1" : "0") + (db ? "1" : "0") + (crypt ? "1" : "0") + (aa ? "1" : "0");
}

void report(const char *name, long value) {
  std::printf("%s %ld 0x%04X\n", name, value, static_cast<unsigned>(QLIBCErrGet()));
  quon_test::clear_err();
}

// The child's calls, one family after the other.
void child_body(const char *store) {
  std::printf("start %s\n", mapped().c_str());
  report("errget", QLIBCErrGet());
  std::printf("after-errget %s\n", mapped().c_str());

  report("cmp", QLIBCUnicodeUTF8StrCmp("a", "b"));
  report("count", QLIBCUnicodeUTF8StrCountChar("abc"));
  char out[16];
  report("upper", QLIBCUnicodeUTF8StrUpper("abc", out, sizeof out));
  std::printf("after-unicode %s\n", mapped().c_str());

  BdbHandle *h = QLIBCBdbOpen(store, O_RDWR, 0);
  report("open", h != nullptr);
  if (h != nullptr) {
    void *v = nullptr;
    size_t n = 0;
    report("get", QLIBCBdbGet(h, "k", 1, &v, &n) == 0 && n == 5 && std::memcmp(v, "value", 5) == 0);
    QLIBCBdbFree(v);
    QLIBCBdbClose(h);
  }
  // The engine's entry point the library exports (this program does not
  // link the engine).
  DB *db = dbopen(store, O_RDONLY, 0, DB_BTREE, nullptr);
  const int dbErrno = errno;
  report("dbopen", db != nullptr ? 1 : -dbErrno);
  if (db != nullptr) db->close(db);
  std::printf("after-store %s\n", mapped().c_str());

  char sealed[32];
  report("seal", QLIBCCryptSzEncrypt("plain", sealed, sizeof sealed) != nullptr);
  std::printf("after-seal %s\n", mapped().c_str());

  FILE *p = QLIBCPopen("/bin/sh", "ra", "-c", "echo ran", nullptr);
  char line[16] = "";
  if (p != nullptr && std::fgets(line, sizeof line, p) == nullptr) line[0] = '\0';
  report("popen", p != nullptr && std::strcmp(line, "ran\n") == 0);
  report("pclose", p != nullptr ? QLIBCPclose(p) : -1);
  std::printf("after-popen %s\n", mapped().c_str());
  std::fflush(stdout);
}

__attribute__((constructor)) void maybe_child() {
  if (std::getenv(kModeVar) == nullptr) return;
  child_body(std::getenv(kStoreVar));
  std::exit(0);
}

// Runs this program as a child with `libraryPath` (or none) and parses its
// report: name -> "value code" (or the mapping flags).
std::map<std::string, std::string> run_child(const std::string &store, const char *libraryPath) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::setenv(kModeVar, "1", 1);
    ::setenv(kStoreVar, store.c_str(), 1);
    if (libraryPath != nullptr) ::setenv("LD_LIBRARY_PATH", libraryPath, 1);
    ::execl("/proc/self/exe", "lazy_dependencies_child", static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status << "\n" << text;
  std::map<std::string, std::string> seen;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t sp = line.find(' ');
    if (sp != std::string::npos) seen[line.substr(0, sp)] = line.substr(sp + 1);
  }
  return seen;
}

// A store holding k=value, written with the engine this process loads.
std::string make_store(const quon_test::TempDir &dir) {
  const std::string path = dir.file("store.db");
  BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(QLIBCBdbSet(h, "k", 1, "value", 5), 0);
  EXPECT_EQ(QLIBCBdbClose(h), 0);
  return path;
}

TEST(LazyDependencies, EachIsMappedOnlyByTheFirstCallThatNeedsIt) {
  quon_test::TempDir dir;
  const std::string store = make_store(dir);
  auto seen = run_child(store, nullptr);
  // icu db crypt apparmor
  EXPECT_EQ(seen["start"], "0000");
  EXPECT_EQ(seen["after-errget"], "0000");
  EXPECT_EQ(seen["after-unicode"], "1000");
  // Reading a store decodes its values, which builds the tables through crypt.
  EXPECT_EQ(seen["after-store"], "1110");
  EXPECT_EQ(seen["after-seal"], "1110");
  EXPECT_EQ(seen["after-popen"], "1111");
  EXPECT_EQ(seen["cmp"], "-1 0x0000");
  EXPECT_EQ(seen["count"], "3 0x0000");
  EXPECT_EQ(seen["upper"], "3 0x0000");
  EXPECT_EQ(seen["open"], "1 0x0000");
  EXPECT_EQ(seen["get"], "1 0x0000");
  EXPECT_EQ(seen["dbopen"], "1 0x0000");
  EXPECT_EQ(seen["seal"], "1 0x0000");
  EXPECT_EQ(seen["popen"], "1 0x0000");
  EXPECT_EQ(seen["pclose"], "0 0x0000");
}

TEST(LazyDependencies, OneThatCannotBeLoadedFailsItsCallsWithARecordedCode) {
  quon_test::TempDir dir;
  const std::string store = make_store(dir);
  const std::string before = quon_test::read_file(store);
  // Files under every soname the library loads, which the loader finds
  // first and cannot use.
  const std::string libs = dir.file("libs");
  ASSERT_EQ(::mkdir(libs.c_str(), 0755), 0);
  for (const char *name : {"libicuuc.so." U_ICU_VERSION_SHORT, "libicui18n.so." U_ICU_VERSION_SHORT, "libdb.so.2", "libcrypt.so.1",
                           "libapparmor.so.1"})
    quon_test::write_file(libs + "/" + name, "not a shared object\n");
  auto seen = run_child(store, libs.c_str());

  EXPECT_EQ(seen["errget"], "0 0x0000");
  // The collator cannot be opened; a conversion fails as ICU's own failure.
  EXPECT_EQ(seen["cmp"], "-2 0x0900");    // ERR_OPEN_FAILED
  EXPECT_EQ(seen["count"], "-1 0x8000");  // ERR_UNICODE
  EXPECT_EQ(seen["upper"], "-1 0x8000");
  // The store cannot be opened, and the file is not taken for a bad one.
  EXPECT_EQ(seen["open"], "0 0x0900");
  EXPECT_EQ(quon_test::read_file(store), before);
  EXPECT_EQ(seen["dbopen"], "-" + std::to_string(ELIBACC) + " 0x0000");
  EXPECT_EQ(seen["seal"], "0 0x2A00");  // ERR_SYSTEM: no key block for the rotor
  // Without libapparmor, confinement counts as not enabled: the child runs.
  EXPECT_EQ(seen["popen"], "1 0x0000");
  EXPECT_EQ(seen["pclose"], "0 0x0000");
}

}  // namespace
