#include <quoncore/container.h>
#include <quoncore/file.h>

#include "file/detail/file_io.hpp"
#include "file/detail/pair_lines.hpp"
#include "file/detail/section_syntax.hpp"
#include "internal/outcome.hpp"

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
  auto body = [](quon::LineReader &line) {
    return line.data()[0] != '[' ? quon::PairLine::Take : quon::PairLine::Stop;
  };
  const int e = found ? quon::read_pairs(reader, ppHash, body)
                      : reader.out_of_memory() ? ERR_OUT_OF_MEMORY : 0;
  if (e != 0) QUON_FAIL_WITH(e, -1);
  // Callers tell a missing section from an empty one by the code left here.
  QUON_SET_ERR(found ? ERR_NONE : ERR_SECTION_NOT_FOUND);
  return QLIBCSzHashGetLength(*ppHash);
}
