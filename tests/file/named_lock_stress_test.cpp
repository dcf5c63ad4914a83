// Many processes (and threads of one process) take the same lock at once and
// update a shared counter file under it with a deliberately slow
// read-modify-write. Any hole in the mutual exclusion shows as a lost update
// or as two holders inside the critical section at the same time.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "lock_support.hpp"
#include "quon_test.hpp"

using namespace lock_test;

namespace {

constexpr int kRounds = 25;

// Exit codes of a worker.
enum : int { kOk = 0, kLockFailed = 10, kTwoInside = 11, kTorn = 12, kIo = 13 };

const std::string kCounter = "/tmp/stress-counter";
const std::string kInside = "/tmp/stress-inside";  // exists while a writer is inside

void pause_briefly() {
  sched_yield();
  struct timespec t = {0, 200 * 1000};
  nanosleep(&t, nullptr);
}

bool read_counter(long *value) {
  FILE *f = std::fopen(kCounter.c_str(), "re");
  if (f == nullptr) return false;
  const bool ok = std::fscanf(f, "%ld", value) == 1;
  std::fclose(f);
  return ok;
}

bool write_counter(long value) {
  FILE *f = std::fopen(kCounter.c_str(), "we");
  if (f == nullptr) return false;
  std::fprintf(f, "%ld\n", value);
  return std::fclose(f) == 0;
}

// One writer's critical section: nobody else may be inside, and the counter
// must not change under it.
int write_section() {
  const int mark = open(kInside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (mark < 0) return errno == EEXIST ? kTwoInside : kIo;
  close(mark);
  long v = 0;
  if (!read_counter(&v)) return kIo;
  pause_briefly();
  if (!write_counter(v + 1)) return kIo;
  pause_briefly();
  long again = 0;
  if (!read_counter(&again)) return kIo;
  if (again != v + 1) return kTwoInside;
  return unlink(kInside.c_str()) == 0 ? kOk : kIo;
}

// A reader under a shared lock: no writer inside, the counter stands still.
int read_section() {
  if (access(kInside.c_str(), F_OK) == 0) return kTwoInside;
  long a = 0, b = 0;
  if (!read_counter(&a)) return kIo;
  pause_briefly();
  if (!read_counter(&b)) return kIo;
  return a == b ? kOk : kTorn;
}

struct Variant {
  const char *name;
  bool writer;
  bool (*take)(int *fd);
  bool (*release)(int fd);
};

const Variant kVariants[] = {
    {"blocking exclusive", true, [](int *) { return QLIBCFileLock(0x802, -1) == 0; },
     [](int) { return QLIBCFileUnlock(0x800) == 0; }},
    {"polling exclusive", true, [](int *) { return QLIBCFileLock(0x806, 120) == 0; },
     [](int) { return QLIBCFileUnlock(0x800) == 0; }},
    // Two locks in one request, then a nested reference to the first.
    {"nested pair", true,
     [](int *) { return QLIBCFileLock(0x826, 120) == 0 && QLIBCFileLock(0x806, 0) == 0; },
     [](int) { return QLIBCFileUnlock(0x800) == 0 && QLIBCFileUnlock(0x820) == 0; }},
    {"polling shared reader", false, [](int *) { return QLIBCFileLock(0x805, 120) == 0; },
     [](int) { return QLIBCFileUnlock(0x800) == 0; }},
    {"blocking shared reader", false, [](int *) { return QLIBCFileLock(0x801, -1) == 0; },
     [](int) { return QLIBCFileUnlock(0x800) == 0; }},
};

const std::string kFileLock = "/tmp/stress.lock";

const Variant kByFile[] = {
    {"by file exclusive", true,
     [](int *fd) { return QLIBCFileLockTimeByFile(kFileLock.c_str(), 1, 120, fd) == 1; },
     [](int fd) { return QLIBCFileUnlockByFile(fd) == 1; }},
    {"by file shared reader", false,
     [](int *fd) { return QLIBCFileLockTimeByFile(kFileLock.c_str(), 0, 120, fd) == 1; },
     [](int fd) { return QLIBCFileUnlockByFile(fd) == 1; }},
};

int run_rounds(const Variant &v) {
  for (int i = 0; i < kRounds; ++i) {
    int fd = -1;
    if (!v.take(&fd)) {
      std::fprintf(stderr, "%s: lock failed: 0x%04X %s:%d\n", v.name, QLIBCErrGet(),
                   QLIBCErrorGetFile(), QLIBCErrorGetLine());
      return kLockFailed;
    }
    const int rc = v.writer ? write_section() : read_section();
    if (!v.release(fd)) return kLockFailed;
    if (rc != kOk) return rc;
  }
  return kOk;
}

// Workers start together: each waits for the gate's write end to close.
class Gate {
 public:
  Gate() {
    if (pipe2(fds_, O_CLOEXEC) != 0) std::abort();
  }
  ~Gate() {
    open_all();
    close(fds_[0]);
  }
  // A worker process that runs body once the gate opens; exits with its result.
  pid_t start(const std::function<int()> &body) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds_[1]);
      char c;
      while (read(fds_[0], &c, 1) > 0) {
      }
      _exit(body());
    }
    return pid;
  }
  void open_all() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// Runs `copies` processes of every variant plus one process whose two
// threads run the first writer variant each; all must finish cleanly and the
// counter must hold every writer's rounds.
void stress(const Variant *variants, size_t n, int copies) {
  ASSERT_TRUE(write_counter(0));
  unlink(kInside.c_str());
  Gate gate;
  std::vector<std::pair<pid_t, const char *>> workers;
  long expected = 0;
  for (int c = 0; c < copies; ++c)
    for (size_t i = 0; i < n; ++i) {
      workers.emplace_back(gate.start([&, i] { return run_rounds(variants[i]); }), variants[i].name);
      if (variants[i].writer) expected += kRounds;
    }
  const Variant &threaded = variants[0];
  workers.emplace_back(gate.start([&] {
                         int a = kOk, b = kOk;
                         std::thread t1([&] { a = run_rounds(threaded); });
                         std::thread t2([&] { b = run_rounds(threaded); });
                         t1.join();
                         t2.join();
                         return a != kOk ? a : b;
                       }),
                       "two threads");
  expected += 2 * kRounds;
  gate.open_all();
  for (const auto &[pid, name] : workers) {
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << name;
    EXPECT_EQ(WEXITSTATUS(status), kOk) << name << " (10 lock failed, 11 two inside, 12 torn read, 13 i/o)";
  }
  long total = -1;
  ASSERT_TRUE(read_counter(&total));
  EXPECT_EQ(total, expected);
  EXPECT_NE(access(kInside.c_str(), F_OK), 0);
}

}  // namespace

TEST(NamedLockStress, ProcessesAndThreadsExcludeEachOther) {
  fresh_lock_dir();
  ASSERT_EQ(QLIBCILockCheckDir(), 0);
  stress(kVariants, std::size(kVariants), 2);
  // Every lock went back: another process can take it at once.
  EXPECT_TRUE(free_for_others(kInfoLock));
  EXPECT_TRUE(free_for_others(kGroupLock));
}

TEST(NamedLockStress, ByFileLocksExcludeEachOther) {
  stress(kByFile, std::size(kByFile), 4);
  EXPECT_TRUE(free_for_others(kFileLock));
}

// The oracle itself: without a lock the same workers do lose updates or
// meet inside, so a clean run above means something.
TEST(NamedLockStress, WithoutALockTheCheckFails) {
  const Variant unlocked = {"no lock", true, [](int *) { return true; }, [](int) { return true; }};
  ASSERT_TRUE(write_counter(0));
  unlink(kInside.c_str());
  Gate gate;
  std::vector<pid_t> pids;
  for (int i = 0; i < 4; ++i) pids.push_back(gate.start([&] { return run_rounds(unlocked); }));
  gate.open_all();
  int failed = 0;
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kOk) ++failed;
  }
  long total = -1;
  const bool counted = read_counter(&total);
  EXPECT_TRUE(failed > 0 || !counted || total != 4L * kRounds);
}
