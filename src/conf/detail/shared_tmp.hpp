// Files under /tmp that processes share: capability markers and the
// information mirror files.
//
// /tmp is writable by every user, so nothing found there is trusted unless
// it is a plain file (never a symbolic link) owned by root or by this
// process's effective user, and nothing is created there that could land on
// a file planted in advance (O_EXCL, O_NOFOLLOW).
#pragma once

#include "internal/raii.hpp"

namespace quon {

// Whether path is a plain file that root or this process's user owns,
// checked without following a final symbolic link.
bool tmp_file_trusted(const char *path) noexcept;

// Creates path empty (mode 0644) unless a trusted file is there already
// (another process just created it: same answer). False, with errno set,
// when it cannot be created or something untrusted holds the name.
bool tmp_marker_create(const char *path) noexcept;

// Opens a trusted plain file for reading without following a final link
// and without blocking on a planted FIFO. Invalid with errno set otherwise.
UniqueFd tmp_open_trusted(const char *path) noexcept;

// Whether name can stand for one path component under /tmp: not empty,
// not "." or "..", no '/'.
bool tmp_component_ok(const char *name) noexcept;

// Answers from a pair of marker files: the yes marker wins, else the no
// marker; with neither, eval() decides and the matching marker is created.
// failed names the marker that could not be created (the answer stands).
struct MarkerAnswer {
  int answer;
  const char *failed;
};
template <class F>
MarkerAnswer answer_by_markers(const char *yesMarker, const char *noMarker, F &&eval) noexcept {
  if (tmp_file_trusted(yesMarker)) return {1, nullptr};
  if (tmp_file_trusted(noMarker)) return {0, nullptr};
  int answer = eval() ? 1 : 0;
  const char *marker = answer ? yesMarker : noMarker;
  return {answer, tmp_marker_create(marker) ? nullptr : marker};
}

}  // namespace quon
