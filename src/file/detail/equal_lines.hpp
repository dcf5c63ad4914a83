// Replacing or dropping the lines whose text (the line without its line
// feed) equals a given text, byte for byte: shared by QLIBCFileRemoveLine
// and QLIBCFileReplaceLine.
#pragma once

#include <cstdint>
#include <string_view>

namespace quon {

struct EqualLines {
  long long matched = 0;   // lines equal to the text
  long long handled = 0;   // of them replaced or dropped
  int dirSyncErrno = 0;    // FileRewrite::dir_sync_errno after a rewrite
};

// Rewrites path: the first `max` equal lines become `with` and a line feed
// (dropped when with is NULL); later ones are copied. max 0 only counts and
// leaves the file alone; no equal line leaves it alone as well. An outcome
// (internal/outcome.hpp); read errors give ERR_WRITE_FAILED, a file that
// cannot be opened kRecorded (ERR_OPEN_FAILED for a directory).
int replace_equal_lines(const char *path, std::string_view text, const char *with, uint64_t max,
                        EqualLines *result) noexcept;

}  // namespace quon
