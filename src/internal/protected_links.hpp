// The kernel's protected-links rule, for code that follows a final symbolic
// link itself or decides whether the kernel may follow it: in a
// world-writable sticky directory (/tmp), a link owned neither by the
// caller nor by the directory's owner may be anybody's trap and is not
// followed. The sticky bit keeps others from swapping such a link after it
// was looked at. Applied whatever the machine's own setting says, since it
// is off on some.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

namespace quon {

// dir: the status of the directory holding the link; link: the link's own
// status (lstat / AT_SYMLINK_NOFOLLOW).
inline bool link_may_be_followed(const struct stat &dir, const struct stat &link) noexcept {
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

}  // namespace quon
