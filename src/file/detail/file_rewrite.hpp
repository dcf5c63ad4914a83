// The whole-file rewrite shared by every unit that changes a configuration
// file: the new content goes to a fresh temporary file beside the target,
// which is flushed, given the target's owner and mode, synced and renamed
// over it; the directory is synced last so the new name survives a power
// cut. Any failure removes the temporary file and leaves the target exactly
// as it was: readers and a crash see the old file or the new one, whole.
//
// Steps report an outcome (internal/outcome.hpp) for the caller to record.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "internal/outcome.hpp"
#include "internal/raii.hpp"

namespace quon {

// The mode a file created by open(..., 0666) gets under the process's umask,
// read without changing the umask (other threads may be creating files).
mode_t default_new_file_mode() noexcept;

class FileRewrite {
 public:
  // quotaCode: a disk-quota failure (EDQUOT) reports ERR_QUOTA_EXCEEDED
  // instead of ERR_WRITE_FAILED.
  explicit FileRewrite(const char *path, bool quotaCode = false) noexcept
      : path_(path), quotaCode_(quotaCode) {}
  FileRewrite(const FileRewrite &) = delete;
  FileRewrite &operator=(const FileRewrite &) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~FileRewrite() { discard(); }

  // The file being replaced, open for reading: its owner, group and mode go
  // to the new file. ERR_STAT_FAILED, or ERR_OPEN_FAILED for a directory.
  int adopt(std::FILE *source) noexcept;
  // No old file: the new one gets these instead.
  void adopt_new(mode_t mode, uid_t uid, gid_t gid) noexcept;
  // No old file: the new one gets this mode and keeps the owner and group a
  // new file gets from the system (the caller's, or a set-group-ID
  // directory's group), like a file created in place.
  void adopt_new_mode(mode_t mode) noexcept {
    haveMode_ = true;
    mode_ = mode & 07777;
  }

  // Creates the temporary file "<path>.XXXXXX" and its write stream.
  // ERR_OPEN_FAILED, or kRecorded when the name does not fit 4096 bytes.
  int create() noexcept;
  // For a file that does not exist yet: created whole like any rewrite,
  // with the mode a file created in place would get (0666 less the umask).
  int create_new() noexcept {
    adopt_new_mode(default_new_file_mode());
    return create();
  }
  // Opens the file to replace into src and starts the rewrite from it. A
  // missing file (src stays empty) starts an empty one, with what adopt_new()
  // or adopt_new_mode() gave, else the mode a file created in place would
  // get. ERR_OPEN_FAILED for a file that exists but cannot be read.
  int start_or_new(UniqueFile &src) noexcept;
  // adopt(source) (if given), then create().
  int start(std::FILE *source) noexcept {
    if (source != nullptr)
      if (int e = adopt(source)) return e;
    return create();
  }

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

  // Flush, owner/group/mode, sync, close, rename, directory sync. 0 or the
  // failing step's code (ERR_WRITE_FAILED / ERR_QUOTA_EXCEEDED,
  // ERR_STAT_FAILED, ERR_RENAME_FAILED); on failure the target is unchanged
  // and the temporary file is gone.
  int commit() noexcept;
  // Drops the temporary file; the target stays as it was.
  void discard() noexcept;

  const char *temp_name() const noexcept { return tmp_; }
  // The temporary file's stream, for writers that take one (the section
  // writer). A write error on it fails commit().
  std::FILE *stream() noexcept { return out_.get(); }

 private:
  int write_code(int err) const noexcept;
  int fail(int code) noexcept {
    discard();
    return code;
  }

  const char *path_;
  bool quotaCode_;
  bool haveOwner_ = false;
  bool haveMode_ = false;
  mode_t mode_ = 0;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  char tmp_[4096] = {};
  bool created_ = false;
  static constexpr size_t kOutBuffer = 64 * 1024;
  MallocPtr<char> outBuf_;  // before out_: the stream goes first
  UniqueFile out_;
  bool written_ = false;
  char last_ = 0;
  int error_ = 0;
  MallocPtr<char> fmtBuf_;
  size_t fmtCap_ = 0;
};

}  // namespace quon
