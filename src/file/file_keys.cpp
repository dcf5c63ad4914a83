#include <quoncore/container.h>
#include <quoncore/ext.h>

#include "file/detail/block_lines.hpp"
#include "file/detail/section_edit.hpp"
#include "internal/container_ptr.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"
#include "internal/kv_syntax.hpp"

QUON_UNIT("file_keys");

extern "C" QUON_API int QUONFileKeys(const char *szPath, SzList **ppKeys) {
  QUON_REQUIRE(szPath != nullptr && ppKeys != nullptr && *ppKeys != nullptr, -1);
  // Every key met so far, with a value or not: only a key's first line
  // decides, as for the first-match look-up.
  quon::OwnedBlock<SzHashSet, QLIBCSzHashSetFree> seen(QLIBCSzHashSetAlloc(1024));
  if (!seen) return -1;  // the set's code stands
  quon::section::Bytes key;  // the key as a C string
  int pushed = 0;
  bool failed = false;
  const int read = quon::scan_key_lines(szPath, {}, [&](std::string_view line) {
    if (quon::kv::is_comment(line)) return true;
    auto k = quon::kv::key_of(line);
    if (!k) return true;
    key.clear();
    if (!key.append(*k)) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return !(failed = true);
    }
    // An empty key has no C string yet: "" stands for it.
    const char *kc = key.c_str() != nullptr ? key.c_str() : "";
    if (QLIBCSzHashSetContains(seen.get(), kc) == 1) return true;
    if (QLIBCSzHashSetAdd(seen.addr(), kc) < 0) return !(failed = true);  // the set's code stands
    if (!quon::kv::value_of(line)) return true;
    if (QLIBCSzListPush(ppKeys, kc) < 0) return !(failed = true);  // the list's code stands
    ++pushed;
    return true;
  });
  if (failed) return -1;
  if (read != 0) QUON_FAIL_WITH(read, -1);
  return pushed;
}
