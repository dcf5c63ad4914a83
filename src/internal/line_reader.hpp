// Reads a stream line by line into one reused buffer: no allocation per line
// once the buffer has grown to the longest line.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/types.h>

#include <quoncore/common.h>

namespace quon {

class LineReader {
 public:
  explicit LineReader(std::FILE *f) noexcept : f_(f) {}
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;
  ~LineReader() { std::free(buf_); }

  // Next line with its line feed (the last line may lack one). False at end
  // of file or on an error; error() tells which.
  bool next() noexcept {
    errno = 0;
    len_ = ::getline(&buf_, &cap_, f_);
    if (len_ < 0) {
      // getline gives -1 both at the end and on failure; only the end sets EOF.
      error_ = std::feof(f_) == 0;
      errno_ = error_ ? (errno != 0 ? errno : EIO) : 0;
      len_ = 0;
      return false;
    }
    return true;
  }

  // The whole line as read, embedded NUL bytes included.
  std::string_view raw() const noexcept { return {buf_, static_cast<size_t>(len_)}; }
  // The line without its final line feed, embedded NUL bytes included.
  std::string_view line_text() const noexcept {
    std::string_view r = raw();
    if (!r.empty() && r.back() == '\n') r.remove_suffix(1);
    return r;
  }
  // The line as a C string sees it: up to the first NUL byte.
  std::string_view text() const noexcept { return {buf_, ::strnlen(buf_, static_cast<size_t>(len_))}; }
  // Writable buffer holding the line, NUL-terminated.
  char *data() noexcept { return buf_; }
  bool error() const noexcept { return error_; }
  // The line did not fit in memory: never a plain end of the file, even for
  // readers that take a read error as one.
  bool out_of_memory() const noexcept { return error_ && errno_ == ENOMEM; }
  // errno of the failure (ENOMEM when the line did not fit in memory).
  int error_errno() const noexcept { return errno_; }
  // The code a unit records for a failed read: ERR_OUT_OF_MEMORY when the
  // line did not fit in memory, else the unit's own read-failure code.
  int error_code(int readCode) const noexcept { return errno_ == ENOMEM ? ERR_OUT_OF_MEMORY : readCode; }

 private:
  std::FILE *f_;
  char *buf_ = nullptr;
  size_t cap_ = 0;
  ssize_t len_ = 0;
  bool error_ = false;
  int errno_ = 0;
};

}  // namespace quon
