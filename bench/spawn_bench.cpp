// Starting /bin/true and reaping it through the library, against the bare
// system calls doing the same, in the same run. Instruction counts under
// callgrind cover only this process, not the child, so the time ratio is the
// one that tells.
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

char kTrue[] = "/bin/true";
char *kArgv[] = {kTrue, nullptr};

void reap(benchmark::State &state, pid_t pid) {
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
    state.SkipWithError("child failed");
}

// QLIBCExecv waiting: /dev/null streams, status of the child.
void BM_SpawnTrue_QLIBCExecv(benchmark::State &state) {
  for (auto _ : state)
    if (QLIBCExecv(kTrue, kArgv, 1) != 0) state.SkipWithError("exec failed");
}
BENCHMARK(BM_SpawnTrue_QLIBCExecv)->UseRealTime();

// The plain pair, inheriting this process's streams.
void BM_SpawnTrue_PosixSpawnWaitpid(benchmark::State &state) {
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, kTrue, nullptr, nullptr, kArgv, environ) != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    reap(state, pid);
  }
}
BENCHMARK(BM_SpawnTrue_PosixSpawnWaitpid)->UseRealTime();

// The same pair doing what QLIBCExecv does: /dev/null on the streams.
void BM_SpawnTrue_PosixSpawnDevNullWaitpid(benchmark::State &state) {
  for (auto _ : state) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int i = 0; i <= 2; ++i) posix_spawn_file_actions_adddup2(&fa, fd, i);
    pid_t pid;
    const int rc = posix_spawn(&pid, kTrue, &fa, nullptr, kArgv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fd);
    if (rc != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    reap(state, pid);
  }
}
BENCHMARK(BM_SpawnTrue_PosixSpawnDevNullWaitpid)->UseRealTime();

// QLIBCExecl with flags 0 (the caller's streams), against the plain pair.
void BM_SpawnTrueExecl_QLIBCExecl(benchmark::State &state) {
  for (auto _ : state)
    if (QLIBCExecl(kTrue, 0, static_cast<char *>(nullptr)) != 0) state.SkipWithError("exec failed");
}
BENCHMARK(BM_SpawnTrueExecl_QLIBCExecl)->UseRealTime();

void BM_SpawnTrueExecl_PosixSpawnWaitpid(benchmark::State &state) {
  BM_SpawnTrue_PosixSpawnWaitpid(state);
}
BENCHMARK(BM_SpawnTrueExecl_PosixSpawnWaitpid)->UseRealTime();

// Flags that posix_spawn cannot honour take the fork path; compared with a
// plain fork, execv and waitpid.
void BM_ForkExecTrue_QLIBCExeclCloseFds(benchmark::State &state) {
  for (auto _ : state)
    if (QLIBCExecl(kTrue, PROC_FORK_CLOSE_FDS, static_cast<char *>(nullptr)) != 0)
      state.SkipWithError("exec failed");
}
BENCHMARK(BM_ForkExecTrue_QLIBCExeclCloseFds)->UseRealTime();

void BM_ForkExecTrue_ForkExecvWaitpid(benchmark::State &state) {
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      execv(kTrue, kArgv);
      _exit(127);
    }
    if (pid < 0) {
      state.SkipWithError("fork failed");
      break;
    }
    reap(state, pid);
  }
}
BENCHMARK(BM_ForkExecTrue_ForkExecvWaitpid)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
