// Opening files for the readers of configuration files.
#pragma once

#include "internal/raii.hpp"

namespace quon {

// Opens a configuration file: a regular file only, for reading (or reading
// and writing), close-on-exec so a concurrent fork+exec elsewhere in the
// process cannot inherit it. The open never blocks and nothing is read from
// anything else: a FIFO planted at the path would block the caller
// forever, a device would feed it endless data. NULL with errno set (EISDIR
// for a directory, EINVAL for a FIFO, device or socket) and *notRegular (if
// given) true when the path names something other than a regular file.
UniqueFile open_regular(const char *path, bool writable, bool *notRegular = nullptr) noexcept;

// The same as a descriptor (blocking again once open), for readers that do
// their own buffering. -1 inside with errno set as above.
UniqueFd open_regular_fd(const char *path, bool writable, bool *notRegular = nullptr) noexcept;

// open_regular for reading.
inline UniqueFile open_for_reading(const char *path) noexcept { return open_regular(path, false); }

}  // namespace quon
