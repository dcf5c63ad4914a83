// Fixtures shared by the lock tests: a second process that holds a lock,
// util-linux flock(1) as an outside oracle, descriptor counting.
#pragma once

#include <quoncore.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace lock_test {

inline const std::string kLockDir = QUON_LOCK_DIR;
inline const std::string kInfoLock = kLockDir + "/lock_quoninfo";
inline const std::string kGroupLock = kLockDir + "/lock_gr";

inline void fresh_lock_dir() {
  std::system(("rm -rf " + kLockDir).c_str());
  mkdir(kLockDir.c_str(), 0755);
}

// Exit status of a program run with argv (no shell).
inline int run(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Whether another process could take the lock on path right now, asked of
// util-linux flock(1) (exit 0: taken and released, 1: held elsewhere).
inline bool free_for_others(const std::string &path, bool exclusive = true) {
  return run({"flock", "-n", exclusive ? "-x" : "-s", path, "true"}) == 0;
}

// Open descriptors of this process.
inline int fd_count() {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the listing's own
}

// Whether any descriptor of this process refers to a file under dir.
inline bool has_fd_under(const std::string &dir) {
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string(target).rfind(dir + "/", 0) == 0) return true;
  }
  return false;
}

// A child process that runs take() (true: it got what it wanted) and then
// keeps whatever it took until release() or destruction.
class Holder {
 public:
  template <class Take>
  explicit Holder(Take take) {
    int ready[2], hold[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold[1]);
      const char ok = take() ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      char c;
      while (read(hold[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    char c = 0;
    if (read(ready[0], &c, 1) != 1) c = 0;
    close(ready[0]);
    ok_ = c == 'y';
  }
  Holder(const Holder &) = delete;
  Holder &operator=(const Holder &) = delete;
  ~Holder() { release(); }

  bool ok() const { return ok_; }
  void release() {
    if (hold_ < 0) return;
    close(hold_);
    hold_ = -1;
    int status;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool ok_ = false;
};

// A plain flock on path from another process.
inline auto raw_flock(const std::string &path, int op) {
  return [path, op] {
    int fd = open(path.c_str(), O_RDONLY | O_CREAT, 0644);
    return fd >= 0 && flock(fd, op | LOCK_NB) == 0;
  };
}

inline const QuonLockEntry *entry_of(unsigned bit) {
  for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e)
    if (e->uBit == bit) return e;
  return nullptr;
}

}  // namespace lock_test
