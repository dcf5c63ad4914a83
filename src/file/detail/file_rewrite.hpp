// The whole-file rewrite shared by every unit that changes a configuration
// file: a buffered text layer over the one replacement
// (internal/replace_file.hpp), which opens the old file, makes the
// temporary beside it, gives it the old file's owner, mode and extended
// attributes, syncs it and renames it over the target. Any failure leaves
// the target exactly as it was.
//
// Steps report an outcome (internal/outcome.hpp) for the caller to record.
#pragma once

#include <quoncore/common.h>

#include <cstdio>
#include <string_view>

#include "internal/heap_buf.hpp"
#include "internal/outcome.hpp"
#include "internal/replace_file.hpp"

namespace quon {

class FileRewrite {
 public:
  // quotaCode: a disk-quota failure (EDQUOT) reports ERR_QUOTA_EXCEEDED
  // instead of ERR_WRITE_FAILED.
  explicit FileRewrite(const char *path, bool quotaCode = false) noexcept
      : path_(path), file_(path, quotaCode) {}
  FileRewrite(const FileRewrite &) = delete;
  FileRewrite &operator=(const FileRewrite &) = delete;

  // Replacement::open_old: the file being replaced, read through source().
  int open_old(Replacement::Access how, NewFile missing) noexcept {
    if (int e = file_.open_old(how, missing)) return e;
    return file_.exists() && file_.old_stream() == nullptr ? ERR_OPEN_FAILED : 0;
  }
  bool exists() const noexcept { return file_.exists(); }
  std::FILE *source() noexcept { return file_.old_stream(); }
  int open_errno() const noexcept { return file_.open_errno(); }
  bool not_regular() const noexcept { return file_.not_regular(); }

  // Creates the temporary file beside the target; the new file takes the
  // attributes of the old one or, with none, what open_old's `missing`
  // said. An outcome: ERR_OPEN_FAILED (a refused new file, no temporary
  // file), ERR_OUT_OF_MEMORY, or kRecorded when "<path>.XXXXXX" does not fit
  // 4096 bytes.
  int start() noexcept;

  // Writes to the temporary file; false once a write failed (error() then
  // holds the code). Nothing is written after a failure.
  bool put(std::string_view bytes) noexcept;
  // The text and a line feed: a line as the line edits write it.
  bool put_line(std::string_view text) noexcept { return put(text) && put("\n"); }
  // A pair written with a caller's format taking the key and the value.
  bool put_pair(const char *format, const char *key, const char *value) noexcept;
  // The line-end guard: a line feed unless the text so far is empty or ends
  // in one, so appended text never continues the last line.
  bool guard() noexcept;
  // Whether the text so far is empty or ends with a line feed.
  bool at_line_start() const noexcept { return last_ == '\n' || !written_; }
  bool wrote_anything() const noexcept { return written_; }
  int error() const noexcept { return error_; }

  // The buffered text out, then Replacement::commit: 0 or the failing
  // step's code; on failure the target is unchanged and the temporary file
  // is gone.
  int commit() noexcept;
  int dir_sync_errno() const noexcept { return file_.dir_sync_errno(); }

 private:
  bool flush() noexcept;

  const char *path_;
  Replacement file_;
  static constexpr size_t kOutBuffer = 64 * 1024;
  HeapBuf<char> out_;  // text not yet written; none when it could not be had
  size_t pending_ = 0;
  bool written_ = false;
  char last_ = 0;
  int error_ = 0;
  HeapBuf<char> fmtBuf_;
};

}  // namespace quon
