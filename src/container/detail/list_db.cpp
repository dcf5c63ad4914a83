#include "container/detail/list_db.hpp"

#include <quoncore/unicode.h>

#include <cstdlib>

namespace quon::listdb {

int record_key(const char *szKey, int fPrefix, MallocPtr<char> &key, size_t *cbKey) noexcept {
  const size_t prefix = fPrefix ? 1 : 0;
  // Room for an upper-case form as long as the key; a longer form (such as
  // "SS" for a sharp s) is measured by the first call and gets its own room,
  // rather than the empty text a result that does not fit is delivered as.
  size_t room = std::strlen(szKey) + 1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (room > static_cast<size_t>(INT32_MAX) - 1) return ERR_BUFFER_TOO_SMALL;
    key.reset(static_cast<char *>(std::calloc(room + prefix, 1)));
    if (!key) return ERR_OUT_OF_MEMORY;
    key.get()[0] = '#';
    const int n = QLIBCUnicodeUTF8StrUpper(szKey, key.get() + prefix, static_cast<int>(room));
    if (n < 0) return kRecorded;
    if (static_cast<size_t>(n) < room) {
      *cbKey = prefix + static_cast<size_t>(n) + 1;
      return 0;
    }
    room = static_cast<size_t>(n) + 1;
  }
  return ERR_UNICODE;  // the form changed length between two calls
}

}  // namespace quon::listdb
