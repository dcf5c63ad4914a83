#include <quoncore/container.h>
#include <quoncore/file.h>

#include "internal/error.hpp"
#include "file/detail/file_io.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/line_reader.hpp"
#include "file/detail/section_syntax.hpp"

QUON_UNIT("file_get_section");

extern "C" QUON_API int QLIBCFileGetSection(const char *szPath, const char *szSection,
                                            SzHash **ppHash) {
  QUON_REQUIRE(szPath != nullptr && szSection != nullptr && ppHash != nullptr &&
                   *ppHash != nullptr,
               -1);
  quon::UniqueFile src = quon::open_for_reading(szPath);
  if (!src) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  const std::string_view name(szSection);
  bool found = false;
  quon::LineReader reader(src.get());
  // A read error counts as the end of the file.
  while (!found && reader.next())
    found = quon::section::head_matches(reader.data(), reader.raw().size(), name);
  // The body ends at the first line that begins with '[', a head or not.
  while (found && reader.next() && reader.data()[0] != '[') {
    auto pair = quon::kv::split_pair(reader.data());
    if (!pair) continue;
    if (QLIBCSzHashSetValue(ppHash, pair->key, pair->value) < 0) return -1;  // table's code
  }
  if (reader.out_of_memory()) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  // Callers tell a missing section from an empty one by the code left here.
  QUON_SET_ERR(found ? ERR_NONE : ERR_SECTION_NOT_FOUND);
  return QLIBCSzHashGetLength(*ppHash);
}
