#include <quoncore/proc.h>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Also called between fork and exec: system calls only, nothing that
// allocates or locks.
extern "C" QUON_API int QLIBCAmbientAllCap(void) {
  __user_cap_header_struct hdr{};
  hdr.version = _LINUX_CAPABILITY_VERSION_3;
  hdr.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &hdr, data) != 0) return -1;
  if (hdr.version != _LINUX_CAPABILITY_VERSION_3) return -1;

  for (auto &d : data) d.inheritable |= d.permitted;
  if (::syscall(SYS_capset, &hdr, data) != 0) return -1;

  // Up to the running kernel's last capability (the bounding-set query fails
  // past it), so capabilities newer than this code are raised too.
  for (unsigned cap = 0; cap < 32 * _LINUX_CAPABILITY_U32S_3; ++cap) {
    if (::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) < 0) break;
    if ((data[cap / 32].permitted & (1u << (cap % 32))) == 0) continue;
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, cap, 0, 0) != 0) return -1;
  }
  return 0;
}
