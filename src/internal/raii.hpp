// Owning wrappers so every return path releases what it took.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace quon {

// A file descriptor closed on scope exit.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
  UniqueFd &operator=(UniqueFd &&o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Close now and report the result (a failed close can mean lost data).
  int close() noexcept { return fd_ >= 0 ? ::close(release()) : 0; }

 private:
  int fd_ = -1;
};

struct FileCloser {
  void operator()(std::FILE *f) const noexcept { std::fclose(f); }
};
// A stdio stream closed on scope exit; call close_checked() where the close
// result matters.
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

inline int close_checked(UniqueFile &f) noexcept {
  std::FILE *raw = f.release();
  return raw ? std::fclose(raw) : 0;
}

struct FreeDeleter {
  void operator()(void *p) const noexcept { std::free(p); }
};
// A malloc'ed block freed on scope exit; the kind handed across the C boundary.
template <class T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

// Runs a callable on scope exit unless dismissed.
struct DirCloser {
  void operator()(DIR *d) const noexcept { ::closedir(d); }
};
// A directory stream closed on scope exit.
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) noexcept : f_(std::move(f)) {}
  ScopeExit(const ScopeExit &) = delete;
  ScopeExit &operator=(const ScopeExit &) = delete;
  ~ScopeExit() {
    if (armed_) f_();
  }
  void dismiss() noexcept { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

}  // namespace quon
