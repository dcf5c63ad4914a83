// An uncontended named lock, taken and released, against the bare flock
// pair it wraps on an already open descriptor, in the same run.
//
// It writes the fixed lock directory. Inside the test sandbox it uses the
// sandbox's; run directly (as bench/run does, also under callgrind) it first
// moves into a private mount namespace with a fresh tmpfs over /run, so the
// machine's own lock directory is never touched.
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void BM_NamedLock_QLIBCFileLock(benchmark::State &state) {
  for (auto _ : state) {
    if (QLIBCFileLock(0x806, 0) != 0) state.SkipWithError("lock failed");
    QLIBCFileUnlock(0x800);
  }
}
BENCHMARK(BM_NamedLock_QLIBCFileLock);

// A nested request: the thread holds the lock already, so no file is touched.
void BM_NestedLock_QLIBCFileLock(benchmark::State &state) {
  QLIBCFileLock(0x806, 0);
  for (auto _ : state) {
    if (QLIBCFileLock(0x806, 0) != 0) state.SkipWithError("lock failed");
    QLIBCFileUnlock(0x800);
  }
  QLIBCFileUnlock(0x800);
}
BENCHMARK(BM_NestedLock_QLIBCFileLock);

void BM_NamedLock_BareFlockPair(benchmark::State &state) {
  int fd = open(QUON_LOCK_DIR "/lock_quoninfo", O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) state.SkipWithError("flock failed");
    flock(fd, LOCK_UN);
  }
  close(fd);
}
BENCHMARK(BM_NamedLock_BareFlockPair);

// The nested request against the same bare pair.
void BM_NestedLock_BareFlockPair(benchmark::State &state) { BM_NamedLock_BareFlockPair(state); }
BENCHMARK(BM_NestedLock_BareFlockPair);

// What the library does per lock: open the lock file, flock, unlock, close.
void BM_NamedLock_OpenFlockClose(benchmark::State &state) {
  for (auto _ : state) {
    int fd = open(QUON_LOCK_DIR "/lock_quoninfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) state.SkipWithError("flock failed");
    flock(fd, LOCK_UN);
    close(fd);
  }
}
BENCHMARK(BM_NamedLock_OpenFlockClose);

// The system calls the interface asks of a take and release, without the
// table: a status call of the lock directory (so that a lock file gone
// missing is made again by the next take), the lock file opened as a stdio
// stream that is not close-on-exec (what the table holds), flock, unlock,
// close.
void BM_NamedLock_StatDirStreamFlockClose(benchmark::State &state) {
  for (auto _ : state) {
    struct stat st;
    if (stat(QUON_LOCK_DIR, &st) != 0) state.SkipWithError("stat failed");
    int fd = open(QUON_LOCK_DIR "/lock_quoninfo", O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    FILE *f = fd < 0 ? nullptr : fdopen(fd, "r");
    if (f == nullptr || flock(fileno(f), LOCK_EX | LOCK_NB) != 0) state.SkipWithError("flock failed");
    flock(fileno(f), LOCK_UN);
    fclose(f);
  }
}
BENCHMARK(BM_NamedLock_StatDirStreamFlockClose);

// What each system call of an uncontended take and release costs on its
// own (no library variant, so bench/run leaves them out; run the program
// with --benchmark_filter=LockCall): the directory status call, the open
// and close of the lock file, the flock pair, and the stream on a
// descriptor (fdopen's F_GETFL, the allocation and fclose), shown beside a
// dup + close so the stream's share is the difference.
const char kLockFile[] = QUON_LOCK_DIR "/lock_quoninfo";

void BM_LockCall_StatDir(benchmark::State &state) {
  for (auto _ : state) {
    struct stat st;
    if (stat(QUON_LOCK_DIR, &st) != 0) state.SkipWithError("stat failed");
  }
}
BENCHMARK(BM_LockCall_StatDir);

void BM_LockCall_OpenClose(benchmark::State &state) {
  for (auto _ : state) {
    int fd = open(kLockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) state.SkipWithError("open failed");
    close(fd);
  }
}
BENCHMARK(BM_LockCall_OpenClose);

void BM_LockCall_FlockPair(benchmark::State &state) { BM_NamedLock_BareFlockPair(state); }
BENCHMARK(BM_LockCall_FlockPair);

void BM_LockCall_GetFl(benchmark::State &state) {
  int fd = open(kLockFile, O_RDONLY | O_CLOEXEC);
  for (auto _ : state) benchmark::DoNotOptimize(fcntl(fd, F_GETFL));
  close(fd);
}
BENCHMARK(BM_LockCall_GetFl);

void BM_LockCall_ClearCloexec(benchmark::State &state) {
  int fd = open(kLockFile, O_RDONLY | O_CLOEXEC);
  for (auto _ : state) benchmark::DoNotOptimize(fcntl(fd, F_SETFD, 0));
  close(fd);
}
BENCHMARK(BM_LockCall_ClearCloexec);

void BM_LockCall_DupClose(benchmark::State &state) {
  int fd = open(kLockFile, O_RDONLY | O_CLOEXEC);
  for (auto _ : state) close(dup(fd));
  close(fd);
}
BENCHMARK(BM_LockCall_DupClose);

void BM_LockCall_DupStreamClose(benchmark::State &state) {
  int fd = open(kLockFile, O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    FILE *f = fdopen(dup(fd), "r");
    if (f == nullptr) state.SkipWithError("fdopen failed");
    fclose(f);
  }
  close(fd);
}
BENCHMARK(BM_LockCall_DupStreamClose);

bool write_text(const char *path, const std::string &text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// A private mount namespace (in a user namespace of its own when not root)
// with an empty tmpfs over /run.
bool private_run_dir() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWNS | (uid != 0 ? CLONE_NEWUSER : 0)) != 0) return false;
  if (uid != 0 && !(write_text("/proc/self/setgroups", "deny") &&
                    write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                    write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
    return false;
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("quon-bench-run", "/run", "tmpfs", 0, "mode=0755") == 0 &&
         mkdir("/run/zuzurar", 0755) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (std::getenv("QUON_SANDBOX") == nullptr && !private_run_dir()) {
    std::perror("named_lock_bench: private mount namespace");
    return 1;
  }
  mkdir(QUON_LOCK_DIR, 0755);
  if (QLIBCILockCheckDir() != 0) return 1;
  // As on a running system, the lock files were made a while ago: past the
  // clock tick that stamped their making, a lock request needs one status
  // call of the directory instead of a listing.
  usleep(20 * 1000);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
