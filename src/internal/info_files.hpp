// The appliance's information files and the switch tests shared by the
// capability predicates.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace quon {

// Factory values of the model: read only.
inline constexpr const char kFactoryInfoFile[] = "/etc.defaults/quoninfo.conf";
// Settings of this installation: written under the named lock of bit 0x800.
inline constexpr const char kCurrentInfoFile[] = "/etc/quoninfo.conf";
// The appliance kernel's hardware version; its first word is what counts.
inline constexpr const char kHwVersionFile[] = "/proc/sys/kernel/quon_hw_version";

// Whether the factory value of key, read into a zeroed buffer of cbValue
// bytes (first line wins), equals one of `wanted` exactly, letter case
// included. Any failure to read it is no.
bool factory_value_is(const char *key, size_t cbValue,
                      std::initializer_list<const char *> wanted) noexcept;

}  // namespace quon
