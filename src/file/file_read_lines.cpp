/*
 * Appends the lines of a file to the caller's list in file order, stopping at the first failure.
 */
#include <quoncore/container.h>
#include <quoncore/file.h>

#include "internal/error.hpp"
#include "file/detail/file_io.hpp"
#include "internal/line_reader.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_read_lines");

extern "C" QUON_API int QLIBCFileReadLines(const char *szPath, SzList **ppList) {
  QUON_REQUIRE(szPath != nullptr && ppList != nullptr && *ppList != nullptr, -1);
  quon::UniqueFile f = quon::open_for_reading(szPath);
  if (!f) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  // One item per line, however long, line feed included.
  quon::LineReader reader(f.get());
  while (reader.next())
    if (QLIBCSzListPush(ppList, reader.data()) < 0) return -1;
  // next() ends the loop both at the end of the file and on a read error. Lines pushed before a
  // failure are not taken back.
  if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_READ_FAILED), -1);
  return 0;
}
