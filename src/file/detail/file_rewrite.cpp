#include "file/detail/file_rewrite.hpp"

#include <quoncore/common.h>
#include <quoncore/str.h>

#include <cstring>

namespace quon {

int FileRewrite::start() noexcept {
  char name[4096];
  if (QLIBCStrSnprintf(name, sizeof name, "%s.XXXXXX", path_) < 0) return kRecorded;
  if (int e = file_.create()) return e;
  // A configuration file usually goes out in one write instead of many
  // small ones; without the buffer every put is a write of its own.
  (void)out_.reserve(kOutBuffer);
  return 0;
}

bool FileRewrite::flush() noexcept {
  if (pending_ == 0) return true;
  const size_t n = pending_;
  pending_ = 0;
  if (int e = file_.write(out_.data(), n)) {
    error_ = e;
    return false;
  }
  return true;
}

bool FileRewrite::put(std::string_view bytes) noexcept {
  if (error_ != 0) return false;
  if (bytes.empty()) return true;
  if (file_.fd() < 0) {
    error_ = ERR_WRITE_FAILED;
    return false;
  }
  written_ = true;
  last_ = bytes.back();
  if (pending_ + bytes.size() <= out_.capacity()) {
    std::memcpy(out_.data() + pending_, bytes.data(), bytes.size());
    pending_ += bytes.size();
    return true;
  }
  if (!flush()) return false;
  if (bytes.size() < out_.capacity()) {
    std::memcpy(out_.data(), bytes.data(), bytes.size());
    pending_ = bytes.size();
    return true;
  }
  if (int e = file_.write(bytes.data(), bytes.size())) {
    error_ = e;
    return false;
  }
  return true;
}

bool FileRewrite::put_pair(const char *format, const char *key, const char *value) noexcept {
  if (error_ != 0) return false;
  // Formatted in memory first so the guard knows how the text ends.
  for (;;) {
    int n = std::snprintf(fmtBuf_.data(), fmtBuf_.capacity(), format, key, value);
    if (n < 0) {
      error_ = ERR_WRITE_FAILED;
      return false;
    }
    if (static_cast<size_t>(n) < fmtBuf_.capacity())
      return put({fmtBuf_.data(), static_cast<size_t>(n)});
    if (!fmtBuf_.reserve(static_cast<size_t>(n) + 1)) {
      error_ = ERR_OUT_OF_MEMORY;
      return false;
    }
  }
}

bool FileRewrite::guard() noexcept { return at_line_start() ? error_ == 0 : put("\n"); }

int FileRewrite::commit() noexcept {
  if (error_ == 0) flush();
  if (error_ != 0) {
    file_.discard();
    return error_;
  }
  return file_.commit();
}

}  // namespace quon
