// Running a short program with a time limit and capturing both of its
// output streams: QUONProcRun against posix_spawn with two pipes, poll and
// waitpid doing the same work (own process group, /dev/null input, output
// read to the end), in the same run. Instruction counts under callgrind
// cover only this process; the time ratio is the one that tells.
#include <benchmark/benchmark.h>

#include <quoncore.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

char kEcho[] = "/bin/echo";
char kHello[] = "hello";
char *kArgv[] = {kEcho, kHello, nullptr};

void BM_RunCapture_QUONProcRun(benchmark::State &state) {
  char out[4096], err[4096];
  for (auto _ : state) {
    QuonRunResult res{};
    if (QUONProcRun(kArgv, nullptr, 0, 10000, out, sizeof out, err, sizeof err, &res) != 0 ||
        res.nEnd != QUON_RUN_EXITED || res.cbOut != 6) {
      state.SkipWithError("run failed");
      break;
    }
  }
}
BENCHMARK(BM_RunCapture_QUONProcRun)->UseRealTime();

// The obvious hand-written version: no time limit enforcement beyond poll's
// timeout, no descriptor clean-up beyond close-on-exec.
void BM_RunCapture_PosixSpawnPipesPoll(benchmark::State &state) {
  char out[4096], err[4096];
  for (auto _ : state) {
    int po[2], pe[2];
    if (pipe2(po, O_CLOEXEC) != 0 || pipe2(pe, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe failed");
      break;
    }
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, devnull, 0);
    posix_spawn_file_actions_adddup2(&fa, po[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pe[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid;
    const int rc = posix_spawn(&pid, kEcho, &fa, &attr, kArgv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(devnull);
    close(po[1]);
    close(pe[1]);
    if (rc != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    size_t got[2] = {0, 0};
    struct pollfd fds[2] = {{po[0], POLLIN, 0}, {pe[0], POLLIN, 0}};
    char *bufs[2] = {out, err};
    int open_ = 2;
    while (open_ > 0) {
      if (poll(fds, 2, 10000) <= 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        const ssize_t n = read(fds[i].fd, bufs[i] + got[i], sizeof out - 1 - got[i]);
        if (n > 0) {
          got[i] += static_cast<size_t>(n);
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_;
        }
      }
    }
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || got[0] != 6) {
      state.SkipWithError("child failed");
      break;
    }
  }
}
BENCHMARK(BM_RunCapture_PosixSpawnPipesPoll)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
