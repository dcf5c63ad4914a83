#include <quoncore/info.h>
#include <quoncore/str.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "internal/error.hpp"
#include "internal/raii.hpp"
#include "conf/detail/shared_tmp.hpp"

QUON_UNIT("conf_info_get_key_val_from_tmp");

extern "C" QUON_API int QLIBCInfoGetKeyValFromTmp(const char *szKey, char *szOut,
                                                  unsigned int cbOut) {
  QUON_REQUIRE(szKey != nullptr && szOut != nullptr && cbOut != 0, -1);
  QUON_REQUIRE(quon::tmp_component_ok(szKey), -1);

  char path[64];
  if (QLIBCStrSnprintf(path, sizeof path, "/tmp/%s", szKey) < 0) return -1;

  // Only a mirror written by root or by this user is believed.
  quon::UniqueFd fd = quon::tmp_open_trusted(path);
  if (!fd) return -1;

  // One line, as fgets would take it (at most cbOut - 1 bytes, up to and
  // including the first line feed), read straight into the caller's buffer:
  // a mirror is one short value, and no stream buffer is needed for it.
  const size_t room = cbOut - 1;
  size_t got = 0;
  while (got < room) {
    ssize_t n = ::read(fd.get(), szOut + got, room - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const char *lf = static_cast<const char *>(std::memchr(szOut + got, '\n', static_cast<size_t>(n)));
    got += static_cast<size_t>(n);
    if (lf != nullptr) {
      got = static_cast<size_t>(lf - szOut) + 1;
      break;
    }
  }
  szOut[got] = '\0';
  return 0;
}
