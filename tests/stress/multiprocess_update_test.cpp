// Eight processes of four threads each keep updating their own keys in one
// information file and one store, each edit under the named lock that
// serialises it. Afterwards every thread's last update must be there, once,
// and both files must read back whole: a lost update, a torn rewrite or a
// lock that lets two writers in at once shows up as a wrong or missing value.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <quoncore.h>

#include "quon_test.hpp"

namespace {

constexpr int kProcesses = 8;
constexpr int kThreads = 4;
constexpr const char *kInfoFile = "/etc/quoninfo.conf";
constexpr const char *kStore = "/tmp/stress.db";
constexpr unsigned kInfoLock = 0x800;   // the information file's lock
constexpr unsigned kStoreLock = 0x1000; // any other named lock serves the store
constexpr unsigned kExclusive = QUON_LOCK_EX | QUON_LOCK_NB;

// Shared with the children: the last value each thread wrote successfully,
// and how many operations failed anywhere.
struct Shared {
  std::atomic<long> last_info[kProcesses][kThreads];
  std::atomic<long> last_store[kProcesses][kThreads];
  std::atomic<long> failures;
  char first_failure[256];
  std::atomic<int> failure_claimed;
};

std::string key_of(int p, int t, const char *kind) {
  return std::string(kind) + "_" + std::to_string(p) + "_" + std::to_string(t);
}

void record_failure(Shared *sh, const std::string &what) {
  sh->failures.fetch_add(1);
  if (sh->failure_claimed.exchange(1) == 0) {
    std::snprintf(sh->first_failure, sizeof sh->first_failure, "%s: 0x%04X at %s:%d",
                  what.c_str(), QLIBCErrGet(), QLIBCErrorGetFile() ? QLIBCErrorGetFile() : "?",
                  QLIBCErrorGetLine());
  }
}

bool update_info(int p, int t, long n, Shared *sh) {
  if (QLIBCFileLock(kInfoLock | kExclusive, 60) != 0) {
    record_failure(sh, "info lock");
    return false;
  }
  const std::string value = std::to_string(n);
  const int rc = QLIBCFileSetKeyValue(kInfoFile, key_of(p, t, "info").c_str(), value.c_str(),
                                      "%s=\"%s\"\n");
  if (rc != 1) record_failure(sh, "set key");
  if (QLIBCFileUnlock(kInfoLock) != 0) record_failure(sh, "info unlock");
  return rc == 1;
}

bool update_store(int p, int t, long n, Shared *sh) {
  if (QLIBCFileLock(kStoreLock | kExclusive, 60) != 0) {
    record_failure(sh, "store lock");
    return false;
  }
  bool ok = false;
  if (BdbHandle *db = QLIBCBdbOpen(kStore, O_RDWR | O_CREAT, 0)) {
    const std::string key = key_of(p, t, "store");
    const std::string value = std::to_string(n);
    ok = QLIBCBdbSet(db, key.data(), key.size(), value.data(), value.size()) == 0;
    if (!ok) record_failure(sh, "store set");
    QLIBCBdbClose(db);
  } else {
    record_failure(sh, "store open");
  }
  if (QLIBCFileUnlock(kStoreLock) != 0) record_failure(sh, "store unlock");
  return ok;
}

[[noreturn]] void run_child(int p, Shared *sh, std::chrono::steady_clock::time_point until) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([=] {
      for (long n = 1; std::chrono::steady_clock::now() < until; ++n) {
        if (update_info(p, t, n, sh)) sh->last_info[p][t].store(n);
        if (update_store(p, t, n, sh)) sh->last_store[p][t].store(n);
      }
    });
  }
  for (auto &th : threads) th.join();
  std::_Exit(0);
}

int stress_seconds() {
  const char *s = std::getenv("QUON_STRESS_SECONDS");
  const int n = s ? std::atoi(s) : 0;
  return n > 0 ? n : 3;
}

TEST(MultiProcessUpdate, EveryLastUpdateSurvivesInBothFiles) {
  ASSERT_EQ(::system("mkdir -p " QUON_LOCK_DIR), 0);
  quon_test::write_file(kInfoFile, "# information file\nmodel=\"test\"\n");

  void *mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                     -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto *sh = new (mem) Shared{};

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(stress_seconds());
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) run_child(p, sh, until);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  EXPECT_EQ(sh->failures.load(), 0) << "first failure: " << sh->first_failure;

  // The information file: the two original lines, then exactly one line per
  // thread holding that thread's last value.
  std::istringstream lines(quon_test::read_file(kInfoFile));
  std::string line;
  std::map<std::string, long> seen;
  const std::regex pair(R"re(^(info_\d_\d)="(\d+)"$)re");
  int other = 0;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_match(line, m, pair)) {
      EXPECT_EQ(seen.count(m[1]), 0u) << "key twice: " << m[1];
      seen[m[1]] = std::stol(m[2]);
    } else {
      EXPECT_TRUE(line == "# information file" || line == "model=\"test\"") << "stray line: " << line;
      ++other;
    }
  }
  EXPECT_EQ(other, 2);
  for (int p = 0; p < kProcesses; ++p)
    for (int t = 0; t < kThreads; ++t) {
      const std::string key = key_of(p, t, "info");
      ASSERT_GT(sh->last_info[p][t].load(), 0) << key << " never updated";
      EXPECT_EQ(seen[key], sh->last_info[p][t].load()) << key;
      char value[32];
      ASSERT_GT(QLIBCFileGetKeyValue(kInfoFile, key.c_str(), value, sizeof value, 0), 0);
      EXPECT_EQ(std::atol(value), sh->last_info[p][t].load()) << key;
    }

  // The store: one record per thread, each with that thread's last value.
  BdbHandle *db = QLIBCBdbOpen(kStore, O_RDONLY, 0);
  ASSERT_NE(db, nullptr);
  void *k = nullptr, *v = nullptr;
  size_t ck = 0, cv = 0;
  std::map<std::string, long> records;
  ASSERT_EQ(QLIBCBdbCursorSetType(db, BDB_CURSOR_FIRST), 0);
  while (QLIBCBdbCursorGet(db, 0, &k, &ck, &v, &cv) == 0) {
    records[std::string(static_cast<char *>(k), ck)] =
        std::stol(std::string(static_cast<char *>(v), cv));
    QLIBCBdbCursorSetType(db, BDB_CURSOR_NEXT);
  }
  QLIBCBdbFree(k);
  QLIBCBdbFree(v);
  QLIBCBdbClose(db);
  EXPECT_EQ(records.size(), static_cast<size_t>(kProcesses * kThreads));
  for (int p = 0; p < kProcesses; ++p)
    for (int t = 0; t < kThreads; ++t) {
      const std::string key = key_of(p, t, "store");
      ASSERT_GT(sh->last_store[p][t].load(), 0) << key << " never updated";
      EXPECT_EQ(records[key], sh->last_store[p][t].load()) << key;
    }
  ::munmap(mem, sizeof(Shared));
}

}  // namespace
