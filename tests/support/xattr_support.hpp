// Extended attributes and POSIX ACLs of fixture files, read and written
// through the system calls (the kernel checks the ACL form it is given).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <sys/xattr.h>
#include <vector>

namespace xattr_test {

// ACL entry tags and the "no id" value of the kernel's ACL attribute form.
enum : std::uint16_t { kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20 };
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;

struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;  // 4 read, 2 write, 1 execute
  std::uint32_t id;
};

// The system.posix_acl_access / _default value of entries given in the
// kernel's order (tag, then id).
inline std::string acl_bytes(const std::vector<AclEntry> &entries) {
  std::string out(4, '\0');
  const std::uint32_t version = 2;
  std::memcpy(out.data(), &version, 4);
  for (const AclEntry &e : entries) {
    char raw[8];
    std::memcpy(raw, &e.tag, 2);
    std::memcpy(raw + 2, &e.perm, 2);
    std::memcpy(raw + 4, &e.id, 4);
    out.append(raw, 8);
  }
  return out;
}

// Every attribute of a path (not following a final symbolic link), name to
// value; attributes of the security namespace are left out unless asked
// for, since the system may label any file.
inline std::map<std::string, std::string> xattrs_of(const std::string &path, bool withSecurity = false) {
  std::map<std::string, std::string> out;
  ssize_t n = llistxattr(path.c_str(), nullptr, 0);
  if (n <= 0) return out;
  std::string names(static_cast<size_t>(n), '\0');
  n = llistxattr(path.c_str(), names.data(), names.size());
  for (size_t i = 0; n > 0 && i < static_cast<size_t>(n);) {
    std::string name(names.c_str() + i);
    i += name.size() + 1;
    if (!withSecurity && name.rfind("security.", 0) == 0) continue;
    ssize_t v = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    std::string value(v > 0 ? static_cast<size_t>(v) : 0, '\0');
    if (v > 0) v = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(v > 0 ? static_cast<size_t>(v) : 0);
    out[name] = value;
  }
  return out;
}

inline bool set_xattr(const std::string &path, const std::string &name, const std::string &value) {
  return lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// An ACL that differs from its mode bits: the owning group may only read
// but the mask lets user 1000 write, so the mode shows group rw-.
inline std::string restrictive_acl() {
  return acl_bytes({{kUserObj, 6, kNoId}, {kUser, 6, 1000}, {kGroupObj, 4, kNoId}, {kMask, 6, kNoId}, {kOther, 0, kNoId}});
}

}  // namespace xattr_test
