#include <quoncore/container.h>
#include <quoncore/file.h>

#include <unistd.h>

#include "internal/error.hpp"
#include "internal/line_reader.hpp"
#include "internal/replace_file.hpp"
#include "file/detail/section_syntax.hpp"
#include "file/detail/section_writer.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_add_section");

extern "C" QUON_API int QLIBCFileAddSection(const char *szPath, const char *szSection,
                                            const SzHash *pHash, const char *szFormat) {
  QUON_REQUIRE(szPath != nullptr && szSection != nullptr && pHash != nullptr, -1);
  // Checked before the file is opened: a refused section leaves no trace,
  // not even the separating line feed.
  if (int e = quon::check_section(szSection, pHash, szFormat)) QUON_FAIL_WITH(e, -1);
  // Under the file's edit lock from before the look for the section to the
  // close, so that two appends of one section never both land. Created
  // when missing; reads start at the beginning, every write goes to the end.
  quon::Replacement file(szPath);
  if (int e = file.open_old(quon::Replacement::Access::Change, quon::NewFile::create_in_place()))
    QUON_FAIL_WITH(e, -1);
  std::FILE *f = file.old_stream("a+");
  if (f == nullptr) QUON_FAIL_WITH(ERR_OPEN_FAILED, -1);
  const std::string_view name(szSection);
  bool endsInLf = false;
  quon::LineReader reader(f);
  while (reader.next()) {
    const std::string_view raw = reader.raw();
    if (quon::section::head_matches(raw.data(), raw.size(), name)) return 0;
    endsInLf = raw.back() == '\n';
  }
  if (reader.error()) return -1;  // nothing written
  if (!endsInLf && std::fputs("\n", f) < 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  const int written = QLIBCFileHash2File(f, szSection, pHash, szFormat);
  if (std::fflush(f) != 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  if (written != 0) return -1;  // the writer's code stands
  ::fsync(fileno(f));     // best effort: the section is written either way
  if (file.close_old() != 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return 1;
}
