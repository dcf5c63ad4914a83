// The line matcher behind QLIBCILineMatch and the line-oriented edits: the
// pattern is prepared once (upper-cased for a caseless match) and then
// tested against any number of lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "internal/outcome.hpp"
#include "internal/heap_buf.hpp"

namespace quon {

class LineMatcher {
 public:
  // An outcome: 0, ERR_OUT_OF_MEMORY or kRecorded.
  int prepare(const char *pattern, int flags) noexcept;
  // 1 if the line matches, 0 if not; -1 when a caseless line could not be
  // upper-cased (failure() then holds the outcome). Comments never match.
  int match(const char *line) noexcept;
  int failure() const noexcept { return failure_; }

 private:
  std::string_view pattern_;
  int flags_ = 0;
  HeapBuf<char> upperPattern_, upperLine_;
  int failure_ = 0;
};

// Number (from 1) of the first matching line of f, or with `last` of the
// last one; 0 when none matches. Reads f from where it stands to its end (or
// the first match). An outcome: 0, the matcher's failure, or readCode /
// ERR_OUT_OF_MEMORY for a failed read.
int find_matching_line(std::FILE *f, LineMatcher &matcher, bool last, int readCode,
                       long long *found) noexcept;

}  // namespace quon
