// How the system-information family reads and writes the information files:
// the edit lock of the current file, its pair format, and the switch tests
// shared by the capability predicates.
#pragma once

#include <cstddef>
#include <initializer_list>

#include <quoncore/file.h>

#include "internal/info_files.hpp"

namespace quon {

// Writers of the current file hold the named lock of bit 0x800, taken
// exclusive without blocking and retried for up to five seconds.
inline constexpr unsigned int kInfoLockBit = 0x800;
inline constexpr unsigned int kInfoLockTake = kInfoLockBit | QUON_LOCK_EX | QUON_LOCK_NB;
inline constexpr int kInfoLockSeconds = 5;
// Every pair of the current file is stored with its value in double quotes.
inline constexpr const char kInfoPairFormat[] = "%s=\"%s\"\n";

// Whether the value of key in path, read into a zeroed buffer of cbValue
// bytes (first line wins), equals one of `wanted` exactly, letter case
// included. Any failure to read it is no.
bool info_value_is(const char *path, const char *key, size_t cbValue,
                   std::initializer_list<const char *> wanted) noexcept;
inline bool factory_value_is(const char *key, size_t cbValue,
                             std::initializer_list<const char *> wanted) noexcept {
  return info_value_is(kFactoryInfoFile, key, cbValue, wanted);
}

// 1 if key's value in path is "yes" in any letter case and fits five bytes;
// else 0.
int switch_is_yes(const char *path, const char *key) noexcept;

// Whether key's value in path, a hexadecimal number (optional "0x", digits
// up to the first other byte), is not 0. Any failure to read it is no.
bool hex_mask_set(const char *path, const char *key) noexcept;

}  // namespace quon
