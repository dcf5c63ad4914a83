#include "container/detail/list_db.hpp"

#include <cstdlib>
#include <cstring>

#include "internal/upper_utf8.hpp"

namespace quon::listdb {

int record_key(const char *szKey, int fPrefix, MallocPtr<char> &key, size_t *cbKey) noexcept {
  const size_t prefix = fPrefix ? 1 : 0;
  // Room for an upper-case form as long as the key; a longer form (such as
  // "SS" for a sharp s) gets its own room rather than the empty text a
  // result that does not fit is delivered as.
  auto room = [&](size_t n) -> char * {
    key.reset(static_cast<char *>(std::calloc(n + prefix, 1)));
    if (!key) return nullptr;
    key.get()[0] = '#';
    return key.get() + prefix;
  };
  size_t len = 0;
  const int o = upper_utf8(szKey, std::strlen(szKey) + 1, ERR_BUFFER_TOO_SMALL, room, &len);
  if (o == 0) *cbKey = prefix + len + 1;
  return o;
}

}  // namespace quon::listdb
