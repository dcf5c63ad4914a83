#include <quoncore/container.h>
#include <quoncore/file.h>

#include "file/detail/file_io.hpp"
#include "file/detail/pair_lines.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/outcome.hpp"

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
  if (int e = quon::read_pairs(reader, ppHash, [](quon::LineReader &line) {
        return quon::kv::is_comment(line.data()) ? quon::PairLine::Skip : quon::PairLine::Take;
      }))
    QUON_FAIL_WITH(e, -1);
  return QLIBCSzHashGetLength(*ppHash);
}
