// An uncontended named lock, taken and released, against the bare flock
// pair it wraps on an already open descriptor, in the same run.
//
// It writes the fixed lock directory, so it runs only inside the test
// sandbox: tests/sandbox/quon-sandbox build/bench/named_lock_bench
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void BM_QLIBCFileLockUnlock(benchmark::State &state) {
  for (auto _ : state) {
    if (QLIBCFileLock(0x806, 0) != 0) state.SkipWithError("lock failed");
    QLIBCFileUnlock(0x800);
  }
}
BENCHMARK(BM_QLIBCFileLockUnlock);

// A nested request: the thread holds the lock already.
void BM_QLIBCFileLockNested(benchmark::State &state) {
  QLIBCFileLock(0x806, 0);
  for (auto _ : state) {
    if (QLIBCFileLock(0x806, 0) != 0) state.SkipWithError("lock failed");
    QLIBCFileUnlock(0x800);
  }
  QLIBCFileUnlock(0x800);
}
BENCHMARK(BM_QLIBCFileLockNested);

void BM_BareFlockPair(benchmark::State &state) {
  int fd = open(QUON_LOCK_DIR "/lock_quoninfo", O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) state.SkipWithError("flock failed");
    flock(fd, LOCK_UN);
  }
  close(fd);
}
BENCHMARK(BM_BareFlockPair);

// What the library does per lock: open the lock file, flock, unlock, close.
void BM_OpenFlockClose(benchmark::State &state) {
  for (auto _ : state) {
    int fd = open(QUON_LOCK_DIR "/lock_quoninfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) state.SkipWithError("flock failed");
    flock(fd, LOCK_UN);
    close(fd);
  }
}
BENCHMARK(BM_OpenFlockClose);

}  // namespace

int main(int argc, char **argv) {
  if (std::getenv("QUON_SANDBOX") == nullptr) {
    std::fprintf(stderr, "%s: writes %s; run it through tests/sandbox/quon-sandbox\n", argv[0],
                 QUON_LOCK_DIR);
    return 1;
  }
  mkdir(QUON_LOCK_DIR, 0755);
  if (QLIBCILockCheckDir() != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
