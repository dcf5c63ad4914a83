// The error codes with their names and descriptions, in code order: the one
// table behind QUONErrName and QUONErrText.
#pragma once

#include <quoncore/common.h>

namespace quon {

// One row of the table: the pointers refer to string literals, so a row can be handed out without
// copying or freeing anything.
struct ErrEntry {
  int code;
  const char *name;
  const char *text;
};

// The # operator takes the argument as spelled, so the name stays "ERR_NONE" even if the code is a
// macro that expands to a number.
#define QUON_ERR_ENTRY(code, text) {code, #code, text}
// A new code belongs at the place its value demands, not at the end; the static_assert below stops
// the build otherwise.
inline constexpr ErrEntry kErrTable[] = {
    QUON_ERR_ENTRY(ERR_NONE, "no error"),
    QUON_ERR_ENTRY(ERR_BUFFER_TOO_SMALL, "output buffer too small"),
    QUON_ERR_ENTRY(ERR_OUT_OF_MEMORY, "out of memory"),
    QUON_ERR_ENTRY(ERR_PERMISSION_DENIED, "permission denied"),
    QUON_ERR_ENTRY(ERR_LOCK_FAILED, "lock not taken"),
    QUON_ERR_ENTRY(ERR_UNLOCK_FAILED, "lock not released"),
    QUON_ERR_ENTRY(ERR_NO_SUCH_FILE, "no such file"),
    QUON_ERR_ENTRY(ERR_OPEN_FAILED, "cannot open"),
    QUON_ERR_ENTRY(ERR_READ_FAILED, "read failed"),
    QUON_ERR_ENTRY(ERR_WRITE_FAILED, "write failed"),
    QUON_ERR_ENTRY(ERR_BAD_PARAMETER, "invalid argument"),
    QUON_ERR_ENTRY(ERR_KEY_NOT_FOUND, "key not found"),
    QUON_ERR_ENTRY(ERR_KEY_EXISTS, "key already exists"),
    QUON_ERR_ENTRY(ERR_SECTION_NOT_FOUND, "section not found"),
    QUON_ERR_ENTRY(ERR_QUOTA_EXCEEDED, "disk quota exceeded"),
    QUON_ERR_ENTRY(ERR_SEEK_FAILED, "seek failed"),
    QUON_ERR_ENTRY(ERR_STAT_FAILED, "file status not available"),
    QUON_ERR_ENTRY(ERR_RENAME_FAILED, "cannot replace the file"),
    QUON_ERR_ENTRY(ERR_NO_SPACE, "no space left on device"),
    QUON_ERR_ENTRY(ERR_SYSTEM, "system call failed"),
    QUON_ERR_ENTRY(ERR_TIMEOUT, "timed out"),
    QUON_ERR_ENTRY(ERR_FORMAT_FAILED, "formatting failed"),
    QUON_ERR_ENTRY(ERR_BAD_FORMAT, "malformed input"),
    QUON_ERR_ENTRY(ERR_IO, "input/output error"),
    QUON_ERR_ENTRY(ERR_UNICODE, "Unicode conversion failed"),
    QUON_ERR_ENTRY(ERR_UNKNOWN, "unknown error"),
    QUON_ERR_ENTRY(ERR_DB_CLOSE_FAILED, "store not closed (read-only file system)"),
    QUON_ERR_ENTRY(ERR_FORK_FAILED, "cannot create a process"),
    QUON_ERR_ENTRY(ERR_NOT_DIRECTORY, "not a directory"),
    QUON_ERR_ENTRY(ERR_INTERRUPTED, "interrupted"),
    QUON_ERR_ENTRY(ERR_DB_OPEN_FAILED, "not a store file"),
    QUON_ERR_ENTRY(ERR_DB_GET_FAILED, "store read failed"),
    QUON_ERR_ENTRY(ERR_DB_PUT_FAILED, "store write failed"),
    QUON_ERR_ENTRY(ERR_DB_DELETE_FAILED, "store delete failed"),
    QUON_ERR_ENTRY(ERR_DB_SEQ_FAILED, "no further record"),
    QUON_ERR_ENTRY(ERR_DUMP_OVERFLOW, "joined list too long for the buffer"),
    QUON_ERR_ENTRY(ERR_NOT_PERMITTED, "operation not permitted"),
    QUON_ERR_ENTRY(ERR_CLOSE_FAILED, "close failed"),
    QUON_ERR_ENTRY(ERR_SNPRINTF_TRUNCATED, "text truncated"),
};
#undef QUON_ERR_ENTRY

// The table is in code order; a look-up is a binary search.
inline const ErrEntry *err_entry(int code) noexcept {
  // The code, if present, lies in [lo, hi). With the 39 rows here the first probe is index 19,
  // ERR_SYSTEM; a smaller code leaves [0, 19), a larger one [20, 39).
  size_t lo = 0, hi = sizeof kErrTable / sizeof kErrTable[0];
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (kErrTable[mid].code == code) return &kErrTable[mid];
    // Leaving mid out on both sides shrinks the range at every step, so the loop ends for unknown
    // codes too.
    if (kErrTable[mid].code < code) lo = mid + 1; else hi = mid;
  }
  // An unknown code gives null, which callers must test before they read the row.
  return nullptr;
}

// Evaluated at build time. Equal neighbours fail as well as descending ones, because with a
// duplicate code the search could return either row.
constexpr bool err_table_ordered() {
  for (size_t i = 1; i < sizeof kErrTable / sizeof kErrTable[0]; ++i)
    if (kErrTable[i - 1].code >= kErrTable[i].code) return false;
  return true;
}
static_assert(err_table_ordered(), "kErrTable must stay in ascending code order");

}  // namespace quon
