#include "internal/file_attrs.hpp"

#include <quoncore/common.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "internal/raii.hpp"

namespace quon {
namespace {

constexpr std::string_view kAccessAcl = "system.posix_acl_access";
// read_value(): the attribute went away after the listing.
constexpr int kGone = 1;

// Attributes whose setting needs a privilege the caller may lack; without
// it the copy keeps what the system gave the new file.
bool privileged_namespace(std::string_view name) noexcept {
  return name.starts_with("security.") || name.starts_with("trusted.");
}

bool privilege_refused(std::string_view name, int err) noexcept {
  return privileged_namespace(name) && (err == EPERM || err == EACCES);
}

// A growable malloc'ed byte buffer for names and values.
struct Bytes {
  MallocPtr<char> data;
  size_t cap = 0;
  bool reserve(size_t n) noexcept {
    if (n <= cap) return true;
    char *p = static_cast<char *>(std::realloc(data.get(), n));
    if (p == nullptr) return false;
    data.release();
    data.reset(p);
    cap = n;
    return true;
  }
};

// The NUL-separated list of fd's attribute names into out (*len bytes). A
// file system without extended attributes has none. The list can grow
// between the size query and the read: retry.
int list_names(int fd, Bytes &out, size_t *len) noexcept {
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t need = ::flistxattr(fd, nullptr, 0);
    if (need < 0) {
      if (errno == ENOTSUP || errno == ENOSYS) {
        *len = 0;
        return 0;
      }
      return ERR_READ_FAILED;
    }
    if (need == 0) {
      *len = 0;
      return 0;
    }
    if (!out.reserve(static_cast<size_t>(need))) return ERR_OUT_OF_MEMORY;
    ssize_t got = ::flistxattr(fd, out.data.get(), out.cap);
    if (got >= 0) {
      *len = static_cast<size_t>(got);
      return 0;
    }
    if (errno != ERANGE) return ERR_READ_FAILED;
  }
  return ERR_READ_FAILED;
}

bool listed(const Bytes &names, size_t len, std::string_view name) noexcept {
  for (size_t i = 0; i < len;) {
    std::string_view n(names.data.get() + i);
    if (n == name) return true;
    i += n.size() + 1;
  }
  return false;
}

// One attribute's value into value (*len bytes); kGone when it went away.
int read_value(int fd, const char *name, Bytes &value, size_t *len) noexcept {
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t need = ::fgetxattr(fd, name, nullptr, 0);
    if (need < 0) return errno == ENODATA ? kGone : ERR_READ_FAILED;
    // One byte at least, so an empty value still has a buffer to point at.
    if (!value.reserve(static_cast<size_t>(need) + 1)) return ERR_OUT_OF_MEMORY;
    ssize_t got = ::fgetxattr(fd, name, value.data.get(), value.cap);
    if (got >= 0) {
      *len = static_cast<size_t>(got);
      return 0;
    }
    if (errno == ENODATA) return kGone;
    if (errno != ERANGE) return ERR_READ_FAILED;
  }
  return ERR_READ_FAILED;
}

}  // namespace

int copy_xattrs(int srcFd, int dstFd, bool *aclChanged) noexcept {
  if (aclChanged != nullptr) *aclChanged = false;
  Bytes srcNames, dstNames, value;
  size_t srcLen = 0, dstLen = 0;
  if (int e = list_names(srcFd, srcNames, &srcLen)) return e;
  // What the system gave the new file and the original lacks goes first, so
  // an inherited ACL never meets the original's attributes.
  if (int e = list_names(dstFd, dstNames, &dstLen)) return e == ERR_READ_FAILED ? ERR_WRITE_FAILED : e;
  for (size_t i = 0; i < dstLen;) {
    const char *name = dstNames.data.get() + i;
    std::string_view n(name);
    i += n.size() + 1;
    // A label the system put on the new file is its own business.
    if (n.starts_with("security.") || listed(srcNames, srcLen, n)) continue;
    if (::fremovexattr(dstFd, name) != 0) {
      if (errno == ENODATA || privilege_refused(n, errno)) continue;
      return ERR_WRITE_FAILED;
    }
    if (n == kAccessAcl && aclChanged != nullptr) *aclChanged = true;
  }
  for (size_t i = 0; i < srcLen;) {
    const char *name = srcNames.data.get() + i;
    std::string_view n(name);
    i += n.size() + 1;
    size_t len = 0;
    int e = read_value(srcFd, name, value, &len);
    if (e == kGone) continue;  // removed since the listing: nothing to copy
    // A privileged attribute the caller may list but not read stays behind
    // as it would in the caller's own copy.
    if (e == ERR_READ_FAILED && privilege_refused(n, errno)) continue;
    if (e != 0) return e;
    if (::fsetxattr(dstFd, name, value.data.get(), len, 0) != 0) {
      if (privilege_refused(n, errno)) continue;
      return ERR_WRITE_FAILED;
    }
    if (n == kAccessAcl && aclChanged != nullptr) *aclChanged = true;
  }
  return 0;
}

int set_owner_mode(int fd, uid_t uid, gid_t gid, mode_t mode) noexcept {
  struct stat st;
  if (::fstat(fd, &st) != 0) return ERR_STAT_FAILED;
  const bool ownerChanged = st.st_uid != uid || st.st_gid != gid;
  if (ownerChanged && ::fchown(fd, uid, gid) != 0) return ERR_WRITE_FAILED;
  // After a change of owner the set-ID bits may have gone: set the mode again.
  if ((ownerChanged || (st.st_mode & 07777) != (mode & 07777)) && ::fchmod(fd, mode & 07777) != 0)
    return ERR_WRITE_FAILED;
  return 0;
}

int copy_file_attrs(int srcFd, int dstFd) noexcept {
  struct stat src, dst;
  if (::fstat(srcFd, &src) != 0 || ::fstat(dstFd, &dst) != 0) return ERR_STAT_FAILED;
  // Owner before the attributes: a change of owner drops a file capability.
  const bool ownerChanged = dst.st_uid != src.st_uid || dst.st_gid != src.st_gid;
  if (ownerChanged && ::fchown(dstFd, src.st_uid, src.st_gid) != 0) return ERR_WRITE_FAILED;
  bool aclChanged = false;
  if (int e = copy_xattrs(srcFd, dstFd, &aclChanged)) return e;
  // Mode last: it also puts back set-ID bits that the change of owner or
  // the ACL cleared, and agrees with the copied ACL (whose mask is the
  // original's group bits).
  if ((ownerChanged || aclChanged || (dst.st_mode & 07777) != (src.st_mode & 07777)) &&
      ::fchmod(dstFd, src.st_mode & 07777) != 0)
    return ERR_WRITE_FAILED;
  return 0;
}

}  // namespace quon
