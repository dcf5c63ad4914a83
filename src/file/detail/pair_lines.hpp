// The pair readers' loop: the pairs of a file's lines into a table.
#pragma once

#include <quoncore/container.h>

#include "internal/kv_syntax.hpp"
#include "internal/line_reader.hpp"
#include "internal/outcome.hpp"

namespace quon {

// What a reader makes of a line before its pair is looked for.
enum class PairLine { Take, Skip, Stop };

// Reads the reader's remaining lines until `which(LineReader &)` says Stop
// (or the end, or a line that cannot be read): each line it takes is split
// into a pair and set in the table; a line that is no pair is skipped
// without a trace in the error state. An outcome: 0, kRecorded when the
// table could not take a pair (its code stands), ERR_OUT_OF_MEMORY when a
// line did not fit in memory.
template <class Which>
int read_pairs(LineReader &reader, SzHash **ppHash, Which &&which) noexcept {
  while (reader.next()) {
    const PairLine w = which(reader);
    if (w == PairLine::Stop) break;
    if (w == PairLine::Skip) continue;
    auto pair = kv::split_pair(reader.data());
    if (!pair) continue;
    if (QLIBCSzHashSetValue(ppHash, pair->key, pair->value) < 0) return kRecorded;
  }
  return reader.out_of_memory() ? ERR_OUT_OF_MEMORY : 0;
}

}  // namespace quon
