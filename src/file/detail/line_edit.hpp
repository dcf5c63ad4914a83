// The driver of every line edit of a whole file: the old file is opened as
// the edit asks, each of its lines goes through the unit's action, and what
// the action writes becomes the new file through a FileRewrite. The unit
// keeps what is its own: what a line becomes, the read-failure code it
// reports, what it adds at the end, and recording the outcome.
//
//   quon::LineEdit edit(szPath, quon::OpenFor::Reading, quon::NewFile::refused());
//   int e = edit.rewrite(ERR_READ_FAILED, [&](quon::LineReader &line, quon::FileRewrite &out) {
//     out.put(line.raw());
//   });
//   if (e != 0) QUON_FAIL_WITH(e, -1);
//   QUON_COMMIT_EDIT(edit, -1);
#pragma once

#include <quoncore/container.h>
#include <quoncore/file.h>

#include <cstdio>
#include <type_traits>

#include "file/detail/file_rewrite.hpp"
#include "internal/line_reader.hpp"
#include "internal/outcome.hpp"
#include "internal/raii.hpp"

// Commits a line edit in a unit: a failure is recorded as the unit's and
// returns failval; a directory that could not be synced after the rename is
// the unit's warning.
#define QUON_COMMIT_EDIT(edit, failval)                                        \
  do {                                                                         \
    if (const int quon_commit_ = (edit).commit()) QUON_FAIL_WITH(quon_commit_, failval); \
    QUON_WARN_DIR_SYNC((edit).dir_sync_errno(), (edit).path());                \
  } while (0)

namespace quon {

// How the old file is opened.
enum class OpenFor : unsigned char {
  // Read only, close-on-exec; anything but a regular file is refused
  // (not_regular()) without being read.
  Reading,
  // Read-write, as an edit in place would need: a file the caller may not
  // change is refused even though its directory would take the new one.
  Changing,
};

// An action's answer that ends the reading early: the edit stops and the
// file stays as it was (the unit says why). Never an outcome.
inline constexpr int kStopEdit = -2;

class LineEdit {
 public:
  LineEdit(const char *path, OpenFor how, NewFile missing, bool quotaCode = false) noexcept
      : path_(path), how_(how), missing_(missing), out_(path, quotaCode) {}
  LineEdit(const LineEdit &) = delete;
  LineEdit &operator=(const LineEdit &) = delete;

  // Opens the old file (once; the steps below open it when needed). 0, also
  // for a missing file the new-file policy takes (is_new()), else
  // ERR_OPEN_FAILED with open_errno() telling why.
  int open() noexcept;
  // The file did not exist: the edit writes a new one.
  bool is_new() const noexcept { return !out_.exists(); }
  // errno of a failed open, 0 when the open succeeded or was not tried.
  int open_errno() const noexcept { return out_.open_errno(); }
  // The open failed because the path names a directory, a FIFO, a device:
  // something there that is no file to rewrite.
  bool not_regular() const noexcept { return out_.not_regular(); }
  // The old file's stream, for a unit that reads it before rewriting (it
  // may seek back: the rewrite reads on from where the stream stands).
  std::FILE *source() noexcept { return out_.source(); }

  // Opens the old file and creates the new one (FileRewrite::start).
  int start() noexcept {
    if (int e = open()) return e;
    return out_.start();
  }

  // start(), then each line of the old file through action(LineReader &,
  // FileRewrite &), which writes what the line becomes. The action returns
  // nothing, or 0 to go on, kStopEdit to stop, or an outcome to fail with.
  // The reading stops at the first failed write. An outcome: the action's,
  // the rewrite's write code, or readCode (ERR_OUT_OF_MEMORY for a line that
  // does not fit in memory) when the old file cannot be read to its end;
  // kStopEdit as the action gave it.
  template <class Action>
  int rewrite(int readCode, Action &&action) noexcept {
    if (int e = start()) return e;
    return each_line(readCode, action);
  }

  // The same reading without a new file, for an edit that turns out to
  // change nothing: the action must not write.
  template <class Action>
  int scan(int readCode, Action &&action) noexcept {
    if (int e = open()) return e;
    return each_line(readCode, action);
  }

  // The new content, for what the unit writes after the lines.
  FileRewrite &out() noexcept { return out_; }
  // FileRewrite::commit: the new file replaces the old one.
  int commit() noexcept { return out_.commit(); }
  int dir_sync_errno() const noexcept { return out_.dir_sync_errno(); }
  const char *path() const noexcept { return path_; }

 private:
  template <class Action>
  int each_line(int readCode, Action &action) noexcept {
    if (!out_.exists()) return 0;
    LineReader reader(out_.source());
    while (reader.next()) {
      if constexpr (std::is_void_v<decltype(action(reader, out_))>) {
        action(reader, out_);
      } else if (int step = action(reader, out_)) {
        return step;
      }
      if (out_.error() != 0) return out_.error();
    }
    return reader.error() ? reader.error_code(readCode) : 0;
  }

  const char *path_;
  OpenFor how_;
  NewFile missing_;
  bool opened_ = false;
  int openCode_ = 0;
  FileRewrite out_;
};

// The step of the edits by key: a line that does not match the patterns
// (QLIBCFileMatch) is copied unchanged. 1 for a match (the caller writes what
// it becomes), 0 when copied, kRecorded when the matcher failed (its code
// stands): `if (int m = copy_unless_matched(...); m <= 0) return m;`.
inline int copy_unless_matched(LineReader &line, FileRewrite &out, const SzList *patterns,
                               const char *delim) noexcept {
  const int m = QLIBCFileMatch(line.data(), patterns, delim);
  if (m < 0) return kRecorded;
  if (m == 0) out.put(line.raw());
  return m > 0 ? 1 : 0;
}

}  // namespace quon
