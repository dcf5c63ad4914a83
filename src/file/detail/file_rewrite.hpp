// The whole-file rewrite shared by every unit that changes a configuration
// file: the new content goes to a fresh temporary file beside the target,
// which is flushed, given the target's owner, mode and extended attributes
// (ACLs, labels), synced and renamed over it; the directory is synced last
// so the new name survives a power cut. Any failure removes the temporary
// file and leaves the target exactly as it was: readers and a crash see the
// old file or the new one, whole.
//
// The temporary file is unnamed (O_TMPFILE) until just before the rename,
// so a process killed during a rewrite leaves no copy of the file behind;
// on a file system without unnamed files it is "<path>.XXXXXX" throughout.
//
// Steps report an outcome (internal/outcome.hpp) for the caller to record.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "internal/heap_buf.hpp"
#include "internal/outcome.hpp"
#include "internal/raii.hpp"

// Logs a failed directory sync after a commit as the calling unit's warning.
#define QUON_WARN_DIR_SYNC(err, path)                                          \
  do {                                                                         \
    if (const int quon_sync_ = (err); quon_sync_ != 0) {                       \
      errno = quon_sync_;                                                      \
      QUON_LOG(LOG_WARNING, "fsync of the directory of %s failed [%m]", (path)); \
    }                                                                          \
  } while (0)

namespace quon {

// What a rewrite makes of a file that does not exist yet.
struct NewFile {
  enum class Kind : unsigned char { Refused, InPlace, Owned };
  Kind kind = Kind::Refused;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;

  // Only an existing file is rewritten: a missing one is ERR_OPEN_FAILED.
  static constexpr NewFile refused() noexcept { return {}; }
  // Created whole like any rewrite, as a file created in place would be:
  // 0666 less the umask, the owner and group the system gives a new file
  // (the caller's, or a set-group-ID directory's group).
  static constexpr NewFile in_place() noexcept { return {Kind::InPlace}; }
  // Created with this mode, owner and group.
  static constexpr NewFile owned(mode_t m, uid_t u, gid_t g) noexcept {
    return {Kind::Owned, m, u, g};
  }
};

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

  // Creates the temporary file beside the target. The new file takes the
  // owner, group, mode and extended attributes of source (the file being
  // replaced, open for reading and kept open until commit()) or, with no
  // source, what `missing` says.
  // An outcome: ERR_STAT_FAILED, ERR_OPEN_FAILED (a directory, a refused new
  // file, no temporary file), or kRecorded when the name does not fit 4096
  // bytes.
  int start(std::FILE *source, NewFile missing) noexcept;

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

  // Flush, owner/group/mode/extended attributes, sync, name, close, rename,
  // directory sync. 0 or the failing step's code (ERR_WRITE_FAILED /
  // ERR_QUOTA_EXCEEDED, also for an attribute that cannot be copied,
  // ERR_READ_FAILED for one that cannot be read, ERR_OUT_OF_MEMORY,
  // ERR_STAT_FAILED, ERR_RENAME_FAILED); on failure the target is unchanged
  // and the temporary file is gone.
  int commit() noexcept;
  // After a commit: errno of the directory sync that failed once the new
  // file had its name (0 when it synced), for the unit to warn of: nothing
  // is undone, but the rename may not survive a power cut.
  int dir_sync_errno() const noexcept { return dirSyncErrno_; }

 private:
  // Drops the temporary file; the target stays as it was.
  void discard() noexcept;
  int create() noexcept;
  int give_attributes(int fd) noexcept;
  int give_name(int fd) noexcept;
  int write_code(int err) const noexcept;
  int fail(int code) noexcept {
    discard();
    return code;
  }

  const char *path_;
  bool quotaCode_;
  bool haveOwner_ = false;
  mode_t mode_ = 0;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  int srcFd_ = -1;  // the file replaced, owned by the caller
  char tmp_[4096] = {};
  bool unnamed_ = false;  // an O_TMPFILE file, not yet linked
  bool created_ = false;  // tmp_ names a file to remove on failure
  static constexpr size_t kOutBuffer = 64 * 1024;
  MallocPtr<char> outBuf_;  // before out_: the stream goes first
  UniqueFile out_;
  bool written_ = false;
  char last_ = 0;
  int error_ = 0;
  int dirSyncErrno_ = 0;
  HeapBuf<char> fmtBuf_;
};

}  // namespace quon
