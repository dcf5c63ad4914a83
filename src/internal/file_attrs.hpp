// Giving a file another file's attributes: owner, group, mode and extended
// attributes (a POSIX ACL is the system.posix_acl_access attribute, a
// security label or file capability a security.* one). A copy that replaces
// its original (a rewritten configuration file, a store's private copy) must
// carry all of them, or the replacement silently widens or narrows who may
// use it.
//
// Helpers report an outcome (internal/outcome.hpp) for the caller to record.
#pragma once

#include <sys/types.h>

namespace quon {

// Gives dst the owner, group, low 12 mode bits and every extended attribute
// of src, and removes the extended attributes dst has and src lacks (a new
// file inherits its directory's default ACL, which would otherwise stay).
// Both descriptors may be read-only. Call it after the last write to dst:
// the kernel drops a file capability and the set-ID bits on a write or a
// change of owner.
//
// security.* and trusted.* attributes that the caller has no privilege to set
// or remove (EPERM, EACCES) are passed over: the file keeps what the system
// gave it, as a copy made by that caller would. Any other failure fails:
// 0, or ERR_STAT_FAILED (fstat), ERR_READ_FAILED (reading src's attributes),
// ERR_WRITE_FAILED (changing dst), ERR_OUT_OF_MEMORY, with errno left as the
// failing call set it (EDQUOT from a change of owner, say). On failure dst
// may hold part of the attributes; callers discard it.
int copy_file_attrs(int srcFd, int dstFd) noexcept;

// Only the extended attributes, as copy_file_attrs does them (same outcomes,
// ERR_STAT_FAILED aside). *aclChanged (if given) says whether dst's access
// ACL was set or removed, which changes its mode bits.
int copy_xattrs(int srcFd, int dstFd, bool *aclChanged = nullptr) noexcept;

// Gives fd this owner, group and low 12 mode bits, changing only what
// differs (owner first: a change of owner clears the set-ID bits).
// 0, ERR_STAT_FAILED or ERR_WRITE_FAILED.
int set_owner_mode(int fd, uid_t uid, gid_t gid, mode_t mode) noexcept;

}  // namespace quon
