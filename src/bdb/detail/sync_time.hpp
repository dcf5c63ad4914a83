// Keys of the hidden time-stamp records.
#pragma once

#include <cstddef>

namespace quon::synctime {

// The configuration time stamp: these 15 bytes, no NUL.
inline constexpr char kConfKey[] = "#QUON@SYNC@TIME";
inline constexpr size_t kConfKeyLen = sizeof kConfKey - 1;
// A file's time stamp: the prefix, the name as given, and a NUL; 256 bytes
// at most.
inline constexpr char kFileKeyFormat[] = "#QUON@SYNC@TIME@%s";
inline constexpr size_t kFileKeyMax = 256;
inline constexpr size_t kStampLen = 8;

}  // namespace quon::synctime
