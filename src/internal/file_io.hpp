// Opening files for the readers of configuration files.
#pragma once

#include "internal/raii.hpp"

namespace quon {

// Opens a regular file (or anything but a directory) for reading, close-on-
// exec so a concurrent fork+exec elsewhere in the process cannot inherit it.
// NULL with errno set (EISDIR for a directory).
UniqueFile open_for_reading(const char *path) noexcept;

}  // namespace quon
