#include <quoncore/container.h>
#include <quoncore/file.h>
#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"
#include "file/detail/file_io.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/line_reader.hpp"
#include "internal/raii.hpp"

QUON_UNIT("file_get_keys");

extern "C" QUON_API int QLIBCFileGetKeys(const char *szPath, const SzList *pKeys, SzHash **ppHash,
                                         const char *szDelim) {
  QUON_REQUIRE(ppHash != nullptr && *ppHash != nullptr && szDelim != nullptr && szPath != nullptr,
               -1);
  // Which wanted keys are still to be found; each is taken from its first
  // line, and reading stops once none is left.
  const int wanted = pKeys != nullptr ? pKeys->nItem : 0;
  quon::MallocPtr<bool> pending;
  if (wanted > 0) {
    pending.reset(static_cast<bool *>(std::malloc(static_cast<size_t>(wanted) * sizeof(bool))));
    if (!pending) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
  }
  quon::UniqueFile src = quon::open_for_reading(szPath);
  if (!src) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  int left = 0;
  for (int i = 0; i < wanted; ++i) {
    // A key named twice is wanted once.
    bool dup = false;
    for (int j = 0; j < i && !dup; ++j)
      dup = pending.get()[j] && std::strcmp(pKeys->pszItem[i], pKeys->pszItem[j]) == 0;
    pending.get()[i] = !dup;
    left += !dup;
  }

  quon::LineReader reader(src.get());
  while ((wanted == 0 || left > 0) && reader.next()) {
    char *line = reader.data();
    if (quon::kv::is_comment(line)) continue;
    // The key is the first non-empty piece; the value everything after the
    // delimiter that ends it, further delimiters included.
    char *cursor = line;
    char *piece = QLIBCStrTokIndex(&cursor, szDelim);
    if (piece == nullptr || cursor == nullptr) continue;
    auto key = quon::kv::trim_rule(piece, piece + std::strlen(piece));
    auto value = quon::kv::trim_rule(cursor, cursor + std::strlen(cursor));
    const_cast<char *>(value.data())[value.size()] = '\0';
    const_cast<char *>(key.data())[key.size()] = '\0';
    if (wanted > 0) {
      int hit = -1;
      for (int i = 0; i < wanted && hit < 0; ++i)
        if (pending.get()[i] && key == pKeys->pszItem[i]) hit = i;
      if (hit < 0) continue;
      pending.get()[hit] = false;
      --left;
    }
    // A pair that cannot be stored is left out; the others still count.
    QLIBCSzHashSetValue(ppHash, key.data(), value.data());
  }
  if (reader.out_of_memory()) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  return QLIBCSzHashGetLength(*ppHash);
}
