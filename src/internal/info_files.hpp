// Where the appliance's information files are. The code-page settings (in
// the Unicode family) and the system-information family both read them; what
// reads or writes them through the file family lives in
// src/conf/detail/info_access.hpp.
#pragma once

namespace quon {

// Factory values of the model: read only.
inline constexpr const char kFactoryInfoFile[] = "/etc.defaults/quoninfo.conf";
// Settings of this installation: written under the named lock of bit 0x800.
inline constexpr const char kCurrentInfoFile[] = "/etc/quoninfo.conf";
// The appliance kernel's hardware version; its first word is what counts.
inline constexpr const char kHwVersionFile[] = "/proc/sys/kernel/quon_hw_version";

}  // namespace quon
