#include <quoncore/container.h>
#include <quoncore/file.h>

#include "internal/error.hpp"
#include "file/detail/file_io.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/line_reader.hpp"

QUON_UNIT("file_get_pair");

extern "C" QUON_API int QLIBCFileGetPair(const char *szPath, SzHash **ppHash) {
  QUON_REQUIRE(szPath != nullptr && ppHash != nullptr && *ppHash != nullptr, -1);
  quon::UniqueFile src = quon::open_for_reading(szPath);
  if (!src) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  quon::LineReader reader(src.get());
  // Reading ends at the end of the file or at a line that cannot be read.
  while (reader.next()) {
    if (quon::kv::is_comment(reader.data())) continue;
    // A line that is no pair is skipped without a trace in the error state.
    auto pair = quon::kv::split_pair(reader.data());
    if (!pair) continue;
    if (QLIBCSzHashSetValue(ppHash, pair->key, pair->value) < 0) return -1;  // table's code
  }
  if (reader.out_of_memory()) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  return QLIBCSzHashGetLength(*ppHash);
}
