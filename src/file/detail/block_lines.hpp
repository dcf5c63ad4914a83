// Reads a file in large blocks and hands out the lines that contain a given
// text, in file order, without copying lines: the look-up of one key skips
// the lines that cannot hold it with one search over each block instead of
// taking the file line by line.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string.h>
#include <string_view>

#include <quoncore/common.h>

#include "file/detail/file_io.hpp"

namespace quon {

class BlockLines {
 public:
  explicit BlockLines(int fd) noexcept : fd_(fd) {}
  BlockLines(const BlockLines &) = delete;
  BlockLines &operator=(const BlockLines &) = delete;
  ~BlockLines();

  // Calls visit(line) for every line that contains `needle` (every line
  // when it is empty), in order, until visit returns false. A line is given
  // without its line feed, embedded NUL bytes included; the last line may
  // lack a line feed. Lines of any length are whole: the block grows to
  // hold the longest. False when reading failed (error_errno() tells why:
  // ENOMEM when a line did not fit in memory).
  template <class Visit>
  bool each_line_with(std::string_view needle, Visit &&visit) noexcept;

  int error_errno() const noexcept { return errno_; }

 private:
  // Drops the lines handed out and reads on until the block holds at least
  // one whole line, setting stop_ past the last of them: false at the end
  // of the file (nothing left) or on an error.
  bool fill() noexcept;

  int fd_;
  char *buf_ = nullptr;
  // Held: [begin_, end_); whole lines: [begin_, stop_).
  size_t cap_ = 0, begin_ = 0, stop_ = 0, end_ = 0;
  bool eof_ = false;
  int errno_ = 0;
};

template <class Visit>
bool BlockLines::each_line_with(std::string_view needle, Visit &&visit) noexcept {
  while (fill()) {
    const char *const base = buf_;
    const size_t stop = stop_;
    size_t at = begin_;
    while (at < stop) {
      const char *line = base + at;
      size_t span = stop - at;
      if (!needle.empty()) {
        // The next place of the text; the line around it.
        const void *hit = ::memmem(line, span, needle.data(), needle.size());
        if (hit == nullptr) break;
        const char *h = static_cast<const char *>(hit);
        const void *nl = ::memrchr(line, '\n', static_cast<size_t>(h - line));
        line = nl != nullptr ? static_cast<const char *>(nl) + 1 : line;
        span = stop - static_cast<size_t>(line - base);
      }
      const void *nl = std::memchr(line, '\n', span);
      const size_t len = nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - line) : span;
      at = static_cast<size_t>(line - base) + len + 1;
      if (!visit(std::string_view(line, len))) return true;
    }
    begin_ = stop;
  }
  return errno_ == 0;
}

// The key/value readers' scan: opens a regular file at path and calls
// visit(line) for every line holding `needle` (every line when empty), the
// line cut at its first NUL byte as the line syntax sees it, until visit
// returns false. 0, ERR_OPEN_FAILED, ERR_READ_FAILED or ERR_OUT_OF_MEMORY.
template <class Visit>
int scan_key_lines(const char *path, std::string_view needle, Visit &&visit) noexcept {
  UniqueFd fd = open_regular_fd(path, false);
  if (!fd) return ERR_OPEN_FAILED;
  BlockLines lines(fd.get());
  const bool read = lines.each_line_with(needle, [&](std::string_view raw) {
    const void *nul = std::memchr(raw.data(), '\0', raw.size());
    return visit(nul != nullptr ? raw.substr(0, static_cast<size_t>(static_cast<const char *>(nul) - raw.data()))
                                : raw);
  });
  // A read that stopped early proves nothing about the key.
  if (!read) return lines.error_errno() == ENOMEM ? ERR_OUT_OF_MEMORY : ERR_READ_FAILED;
  return 0;
}

}  // namespace quon
